/*
 * Keeps the control aperture as a flat array of bytes and names offsets in it for display. Reads
 * go through Peek, so a load returns what the last stores left and changes nothing. Names come
 * from a table search, apart from the stored bytes.
 */
#include "G200ControlAperture.h"

#include "Access.h"

#include <cstdio>
#include <cstring>

namespace Emulator {

namespace {

struct NamedOffset {
    uint32_t offset;
    uint8_t width;
    char const* name;
};

constexpr NamedOffset ControlRegisterNames[] = {
    { 0x1C04, 4, "MACCESS" },
    { 0x1C08, 4, "MCTLWTST" },
    { 0x1C1C, 4, "PLNWT" },
    { 0x1C94, 4, "YDSTORG" },
    { 0x1FC2, 1, "MISC" },
    { 0x1FC4, 1, "SEQ index" },
    { 0x1FC5, 1, "SEQ data" },
    { 0x1FCC, 1, "MISC read" },
    { 0x1FD4, 1, "CRTC index" },
    { 0x1FD5, 1, "CRTC data" },
    { 0x1FDA, 1, "input status 1" },
    { 0x1FDE, 1, "CRTCEXT index" },
    { 0x1FDF, 1, "CRTCEXT data" },
    { 0x3C00, 1, "PALWTADD" },
    { 0x3C01, 1, "PALDATA" },
    { 0x3C02, 1, "PIXRDMSK" },
    { 0x3C03, 1, "PALRDADD" },
    { 0x3C0A, 1, "X_DATAREG" },
};

}

uint64_t G200ControlAperture::Peek(uint32_t offset, uint8_t width) const
{
    // The offset is compared first so that Size - offset cannot wrap below zero; a range ending
    // exactly at Size passes.
    if (width > 8 || offset > Size || Size - offset < width)
        return AllOnes(width);
    uint64_t value = 0;
    std::memcpy(&value, m_bytes.data() + offset, width);
    return value;
}

uint64_t G200ControlAperture::Read(uint32_t offset, uint8_t width)
{
    return Peek(offset, width);
}

void G200ControlAperture::Write(uint32_t offset, uint8_t width, uint64_t value)
{
    if (width > 8 || offset > Size || Size - offset < width)
        return;
    std::memcpy(m_bytes.data() + offset, &value, width);
}

std::string G200ControlAperture::RegisterName(uint32_t offset)
{
    // An entry covers its whole width: 0x1C06 lies in the four bytes from 0x1C04 and yields "G200
    // MACCESS", while 0x1C10 falls through to the numeric form.
    for (auto const& entry : ControlRegisterNames) {
        if (offset >= entry.offset && offset < entry.offset + entry.width)
            return std::string("G200 ") + entry.name;
    }
    char name[32];
    std::snprintf(name, sizeof(name), "G200 control +0x%04X", offset);
    return name;
}

}
