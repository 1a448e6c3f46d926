// The registration resource written out by hand, byte by byte, from the
// effect's published identity: format version 1, reserved 0, 12 properties,
// each record vendor, key, id 0, stated length, value, padding. Codes are
// stored reversed ('9KRW' as "WRK9").
#pragma once

#include <cstdint>
#include <vector>

namespace vthost::testing {

inline constexpr char kExpectedResourceText[] =
    "\x01\x00" "\x00\x00\x00\x00" "\x0c\x00\x00\x00"
    "WRK9" "dnik" "\0\0\0\0" "\x04\0\0\0" "TKFe"
    "WRK9" "eman" "\0\0\0\0" "\x24\0\0\0" "\x22" "$$$/VT/Effect/Name/Tonvane=Tonvane" "\0"
    "WRK9" "gtac" "\0\0\0\0" "\x24\0\0\0" "\x22" "$$$/VT/Effect/Category/Audio=Audio" "\0"
    "WRK9" "4668" "\0\0\0\0" "\x0c\0\0\0" "FilterMain" "\0\0"
    "WRK9" "RVPe" "\0\0\0\0" "\x04\0\0\0" "\x02\0" "\0\0"
    "WRK9" "RVSe" "\0\0\0\0" "\x04\0\0\0" "\x0d\0" "\x0f\0"
    "WRK9" "REVe" "\0\0\0\0" "\x04\0\0\0" "\x01\x06\x0c\x00"
    "WRK9" "FNIe" "\0\0\0\0" "\x02\0\0\0" "\0\0" "\0\0"
    "WRK9" "OLGe" "\0\0\0\0" "\x04\0\0\0" "\x10\x80\x00\x90"
    "WRK9" "ANMe" "\0\0\0\0" "\x10\0\0\0" "\x0c" "KOVR Tonvane" "\0\0\0"
    "WRK9" "LFtv" "\0\0\0\0" "\x04\0\0\0" "\x01\0\0\0"
    "WRK9" "DRtv" "\0\0\0\0" "\x04\0\0\0" "\0\0\0\0";

inline std::vector<uint8_t> expectedResource()
{
    return std::vector<uint8_t>(kExpectedResourceText, kExpectedResourceText + sizeof kExpectedResourceText - 1);
}

// Offsets of the records in it.
inline constexpr std::size_t kExpectedRecordOffsets[12] = {10,  30,  82,  134, 162, 182,
                                                           202, 222, 242, 262, 294, 314};

}  // namespace vthost::testing
