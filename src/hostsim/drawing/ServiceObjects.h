// The objects the drawing service hands out behind the maker's interfaces:
// brushes and fonts with their reference counts, the supplier and the
// surface. Their reserved operations report a call instead of crashing.
// Pens and paths are plain tokens.
#pragma once

#include <cstdint>

#include "canvora/CanvoraObjects.h"
#include "hostsim/drawing/DrawingService.h"

namespace hostsim::drawing::service {

using Impl = DrawingService::Impl;
using quelmar::canvora::BrushInterface;
using quelmar::canvora::FontInterface;
using quelmar::canvora::SupplierObject;
using quelmar::canvora::SurfaceObject;

// Pens and paths are handed out as the addresses of these tokens, which live
// as long as the service, so a stale reference is still recognised.
struct ObjectToken {
    int id;
};

class ServiceBrush final : public BrushInterface {
public:
    ServiceBrush(Impl& service, int id) : service_(service), id_(id) {}
    void addReference() override;
    void dropReference() override;

private:
    Impl& service_;
    int id_;
};

class ServiceFont final : public FontInterface {
public:
    ServiceFont(Impl& service, int id) : service_(service), id_(id) {}
    void addReference() override;
    void dropReference() override;

private:
    Impl& service_;
    int id_;
};

class ServiceSupplier final : public SupplierObject {
public:
    explicit ServiceSupplier(Impl& service) : service_(service) {}
    void reserved0() override { reservedCalled(0); }
    void reserved1() override { reservedCalled(1); }
    void reserved2() override { reservedCalled(2); }
    void reserved3() override { reservedCalled(3); }
    void reserved4() override { reservedCalled(4); }
    void reserved5() override { reservedCalled(5); }
    BrushInterface* brushForColour(const CanvasColour& colour) override;
    void reserved7() override { reservedCalled(7); }
    void reserved8() override { reservedCalled(8); }
    void reserved9() override { reservedCalled(9); }
    void reserved10() override { reservedCalled(10); }
    void reserved11() override { reservedCalled(11); }
    FontInterface* fontForFace(const char16_t* face, int32_t zero, float size) override;

private:
    void reservedCalled(int place);
    Impl& service_;
};

class ServiceSurface final : public SurfaceObject {
public:
    explicit ServiceSurface(Impl& service) : service_(service) {}
#define HOSTSIM_RESERVED(n) \
    void reserved##n() override { reservedCalled(n); }
    HOSTSIM_RESERVED(0) HOSTSIM_RESERVED(1) HOSTSIM_RESERVED(2) HOSTSIM_RESERVED(3)
    HOSTSIM_RESERVED(4) HOSTSIM_RESERVED(5) HOSTSIM_RESERVED(6) HOSTSIM_RESERVED(7)
    HOSTSIM_RESERVED(8) HOSTSIM_RESERVED(9) HOSTSIM_RESERVED(10) HOSTSIM_RESERVED(11)
    HOSTSIM_RESERVED(12) HOSTSIM_RESERVED(13) HOSTSIM_RESERVED(14) HOSTSIM_RESERVED(15)
    HOSTSIM_RESERVED(16) HOSTSIM_RESERVED(17) HOSTSIM_RESERVED(18) HOSTSIM_RESERVED(19)
    HOSTSIM_RESERVED(20) HOSTSIM_RESERVED(21) HOSTSIM_RESERVED(22) HOSTSIM_RESERVED(23)
    HOSTSIM_RESERVED(24)
#undef HOSTSIM_RESERVED
    void paintText(BrushInterface* brush, FontInterface* font, const char16_t* text,
                   const CanvasPoint& origin, int32_t alignment, int32_t truncationMode,
                   float truncationWidth) override;

private:
    void reservedCalled(int place);
    Impl& service_;
};

}  // namespace hostsim::drawing::service
