// Owners of the drawing service's objects for one drawing pass, the
// exception that carries the service's error codes, and the scope that holds
// the acquired drawing suites. These are the effect's only classes with
// virtual operations.
//
// Every holder owns exactly one reference and gives it back when it ends; an
// end never raises. Holders live as locals of one pass and are never copied,
// so objects end in the reverse order of their creation.
//
// Text goes to the service as Wend_UTF16String (wend/WendUTF16.h): its buffer
// belongs to the maker's small-block allocator, and the string's allocator
// gives it back through SmallBlockAllocator::Dispose with (capacity + 1) * 2
// bytes when the string ends.
//
// Exceptions the service raises. The host and its drawing service are built
// with the Microsoft compiler, whose C++ exceptions are structured exceptions
// with code 0xE06D7363:
//   - Built with the Microsoft compiler, the effect would see them as C++
//     exceptions: the label guards take an int or a std::exception, anything
//     else leaves the labels with the holders ending, and the Event handler's
//     catch (...) answers ErrInternalStructDamaged (3).
//   - Built with mingw-w64 (the .vtx), no catch clause matches them, catch
//     (...) included, and mingw-w64 runs no destructor while one passes:
//     holders would keep their references and the suites stay acquired. So
//     paintText, the operation that may raise, is called under a guard
//     (ui/ForeignExceptions.h) that stops such an exception at the call and
//     raises ForeignDrawingException in its place, which then takes the
//     path of the first case: the holders and the suites scope end, and the
//     draw answers 3 without a message. Any other drawing call that raised
//     one would be stopped by the guard around the whole draw in the Event
//     handler: the draw answers 3, but what was held in between stays held.
//     Nothing foreign unwinds through FilterMain.
//   - On Linux the service is built by the same compiler as the effect, and
//     its exceptions are ordinary C++ exceptions (the first case).
// The holders' ends are noexcept and catch what the service raises there;
// under mingw-w64 a Microsoft exception passes them by (it is never matched)
// and the Event handler's guard stops it.
#pragma once

#include <cstdint>
#include <exception>

#include "canvora/CanvoraObjects.h"
#include "canvora/CanvoraSuites.h"
#include "host/HostInterface.h"
#include "host/SuiteAccess.h"

// A drawing-service function answered a non-zero code.
class CANVORA_Exception : public std::exception {
public:
    explicit CANVORA_Exception(int32_t errorCode) noexcept : code(errorCode) {}
    ~CANVORA_Exception() override = default;
    // The effect never gives the exception a message of its own.
    const char* what() const noexcept override;

    int32_t code;
};

namespace quelmar::utility {

// One counted reference to a brush or font interface object. The holder
// starts empty; hold() takes a reference on a non-null pointer.
template <class Interface>
class SharedPImpl {
public:
    SharedPImpl() = default;
    SharedPImpl(const SharedPImpl&) = delete;
    SharedPImpl& operator=(const SharedPImpl&) = delete;

    virtual ~SharedPImpl()
    {
        // The service's operation must not raise through an ending holder.
        if (object_ != nullptr) {
            try {
                object_->dropReference();
            } catch (...) {
            }
        }
    }

    // Holds the pointer the supplier answered; null leaves the holder empty.
    void hold(Interface* object)
    {
        if (object != nullptr) object->addReference();
        object_ = object;
    }

    Interface* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    Interface* object_ = nullptr;
};

}  // namespace quelmar::utility

namespace quelmar::canvora {

class BrushP : public utility::SharedPImpl<BrushInterface> {};
class FontP : public utility::SharedPImpl<FontInterface> {};

}  // namespace quelmar::canvora

// One pen or path reference, given back through the Supplier suite it was
// made with. A non-zero answer of disposeObject at the holder's end is
// dropped: the end must neither raise nor stop the pass, and the object is
// the service's from then on either way.
template <class Ref>
class SharedRefImpl {
public:
    SharedRefImpl(const SharedRefImpl&) = delete;
    SharedRefImpl& operator=(const SharedRefImpl&) = delete;

    virtual ~SharedRefImpl()
    {
        if (ref_ != nullptr) {
            try {
                supplierSuite_->disposeObject(ref_);
            } catch (...) {
            }
            ref_ = nullptr;
        }
    }

    Ref get() const { return ref_; }

protected:
    explicit SharedRefImpl(const CanvoraSupplierSuite1* supplierSuite) : supplierSuite_(supplierSuite) {}

    Ref ref_ = nullptr;
    const CanvoraSupplierSuite1* supplierSuite_;
};

// A pen of a colour and width from createPen; raises CANVORA_Exception with
// the service's code when that fails, owning nothing then.
class CANVORA_PenP : public SharedRefImpl<quelmar::canvora::PenInterface*> {
public:
    CANVORA_PenP(const CanvoraSupplierSuite1* supplierSuite, CanvoraSupplierRef supplier,
                 const CanvasColour& colour, float width);
};

// An empty path from createPath; raises CANVORA_Exception with the service's
// code when that fails, owning nothing then.
class CANVORA_PathP : public SharedRefImpl<quelmar::canvora::PathInterface*> {
public:
    CANVORA_PathP(const CanvoraSupplierSuite1* supplierSuite, CanvoraSupplierRef supplier);
};

namespace tonvane {

// The four drawing suites for one drawing pass. Making the scope acquires
// them; a failed acquisition raises its code as an int (the message is then
// in OutData) and leaves nothing acquired. The scope's end releases all four.
class DrawingSuitesScope {
public:
    DrawingSuitesScope(const InData* in, OutData* out);
    ~DrawingSuitesScope();
    DrawingSuitesScope(const DrawingSuitesScope&) = delete;
    DrawingSuitesScope& operator=(const DrawingSuitesScope&) = delete;

    const CanvoraSuites& suites() const { return suites_; }

private:
    CanvoraSuites suites_{};
    const InData* in_;
    OutData* out_;
};

}  // namespace tonvane
