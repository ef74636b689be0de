/*
 * Turns a file-name extension into a four-character type code by searching a constant table from
 * the top. The caller's mask decides which rows count, so one extension can resolve under one mask
 * and give Unknown under another. The table is fixed at compile time, so lookups need no setup and
 * change no shared state.
 */
#include "framework/TypeCode.h"

#include <cstring>

namespace {

// Alternative spellings take a row each, and rows may share a code: "mp3" in Sound and "mpg" in
// Movie both give 'MPG '.
struct ExtensionType {
    TypeGroup group;
    const char* extension;
    TypeCode type;
};

// Tried top to bottom: the first match among the asked groups wins.
constexpr ExtensionType extensionTable[] = {
    {TypeGroup::Text, "txt", TypeCode("TEXT")},     {TypeGroup::Text, "text", TypeCode("TEXT")},
    {TypeGroup::Picture, "rix", TypeCode("RIX ")},  {TypeGroup::Picture, "xpm", TypeCode(".XPM")},
    {TypeGroup::Picture, "xbm", TypeCode(".XBM")},  {TypeGroup::Picture, "pic", TypeCode("PICT")},
    {TypeGroup::Picture, "pict", TypeCode("PICT")}, {TypeGroup::Picture, "bmp", TypeCode(".BMP")},
    {TypeGroup::Picture, "jpg", TypeCode("JPEG")},  {TypeGroup::Picture, "jpeg", TypeCode("JPEG")},
    {TypeGroup::Picture, "gif", TypeCode("GIFf")},  {TypeGroup::Picture, "tif", TypeCode("TIFF")},
    {TypeGroup::Picture, "tiff", TypeCode("TIFF")}, {TypeGroup::Picture, "tga", TypeCode("TPIC")},
    {TypeGroup::Picture, "psd", TypeCode("8BIM")},  {TypeGroup::Picture, "rax", TypeCode("RAX ")},
    {TypeGroup::Palette, "rcx", TypeCode("RCX ")},  {TypeGroup::Sound, "snd", TypeCode("sfil")},
    {TypeGroup::Sound, "aif", TypeCode("AIFF")},    {TypeGroup::Sound, "aiff", TypeCode("AIFF")},
    {TypeGroup::Sound, "wav", TypeCode("WAVE")},    {TypeGroup::Sound, "wave", TypeCode("WAVE")},
    {TypeGroup::Sound, "rsx", TypeCode("RSX ")},    {TypeGroup::Sound, "mp3", TypeCode("MPG ")},
    {TypeGroup::Movie, "mov", TypeCode("MooV")},    {TypeGroup::Movie, "moov", TypeCode("MooV")},
    {TypeGroup::Movie, "avi", TypeCode("VfW ")},    {TypeGroup::Movie, "mpg", TypeCode("MPG ")},
    {TypeGroup::Movie, "mpeg", TypeCode("MPG ")},   {TypeGroup::Other, "game", TypeCode("GAME")},
    {TypeGroup::Other, "gam", TypeCode("GAME")},    {TypeGroup::Other, "ini", TypeCode("pref")},
    {TypeGroup::Other, "msf", TypeCode("MSF ")},    {TypeGroup::Other, "mf", TypeCode("MF  ")},
    {TypeGroup::Other, "ifl", TypeCode("IFL ")},
};

} // namespace

TypeCode TypeForExtension(const char* extension, TypeGroup mask) {
    // strcmp must not be given a null pointer.
    if (!extension) {
        return TypeCode::Unknown;
    }
    for (const ExtensionType& entry : extensionTable) {
        // For "mpg", Sound | Movie is 0x18 and shares bit 0x10 with the row; Sound alone (8) does
        // not, so the row is skipped. The comparison is exact: "MPG" and ".mpg" match nothing.
        if (HasGroup(mask, entry.group) && std::strcmp(entry.extension, extension) == 0) {
            return entry.type;
        }
    }
    // A mask with no bits set also ends here. Unknown is nonzero, so compare against it, not
    // against 0.
    return TypeCode::Unknown;
}
