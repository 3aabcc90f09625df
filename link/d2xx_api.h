#pragma once

// The few calls of the bridge maker's D2XX driver (FTD2XX.DLL) that the supply needs, as its
// public programmer's guide documents them. Written here rather than taken from the maker's
// header: the program loads the driver at run time and names nothing else of it.

#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
#define ZDROJ_D2XX_CALL __stdcall
#else
#define ZDROJ_D2XX_CALL  // one calling convention on 64-bit Windows
#endif

namespace zdroj::d2xx {

// The guide's DWORD and ULONG: 32 bits on every Windows.
using Word = std::uint32_t;
using Handle = void*;
using Status = Word;

inline constexpr const wchar_t* kLibraryName = L"FTD2XX.DLL";

// FT_STATUS values.
inline constexpr Status kOk = 0;
inline constexpr Status kInvalidHandle = 1;
inline constexpr Status kDeviceNotFound = 2;
inline constexpr Status kDeviceNotOpened = 3;
inline constexpr Status kIoError = 4;
inline constexpr Status kInsufficientResources = 5;
inline constexpr Status kInvalidParameter = 6;
inline constexpr Status kOtherError = 18;

// FT_OpenEx's flags: what its first argument is.
inline constexpr Word kOpenBySerialNumber = 1;
inline constexpr Word kOpenByDescription = 2;

// FT_Purge's mask.
inline constexpr Word kPurgeRx = 1;
inline constexpr Word kPurgeTx = 2;

// FT_SetLatencyTimer's range: the guide gives 2 to 255 ms for every chip but the oldest.
inline constexpr unsigned char kSmallestLatencyMs = 2;

// FT_GetDeviceInfoDetail's flags: another process has the device open (its strings then read
// empty).
inline constexpr Word kFlagOpened = 1;

// The buffers FT_GetDeviceInfoDetail fills, with their terminating zero.
inline constexpr int kSerialLength = 16;
inline constexpr int kDescriptionLength = 64;

using OpenEx = Status(ZDROJ_D2XX_CALL*)(void* argument, Word flags, Handle* handle);
using Close = Status(ZDROJ_D2XX_CALL*)(Handle handle);
using SetBaudRate = Status(ZDROJ_D2XX_CALL*)(Handle handle, Word baud);
using SetTimeouts = Status(ZDROJ_D2XX_CALL*)(Handle handle, Word readMs, Word writeMs);
using Write = Status(ZDROJ_D2XX_CALL*)(Handle handle, void* buffer, Word length, Word* written);
using Read = Status(ZDROJ_D2XX_CALL*)(Handle handle, void* buffer, Word length, Word* read);
using SetLatencyTimer = Status(ZDROJ_D2XX_CALL*)(Handle handle, unsigned char milliseconds);
using GetModemStatus = Status(ZDROJ_D2XX_CALL*)(Handle handle, Word* status);
using Purge = Status(ZDROJ_D2XX_CALL*)(Handle handle, Word mask);
using CreateDeviceInfoList = Status(ZDROJ_D2XX_CALL*)(Word* count);
using GetDeviceInfoDetail = Status(ZDROJ_D2XX_CALL*)(Word index, Word* flags, Word* type, Word* id,
                                                     Word* location, void* serial,
                                                     void* description, Handle* handle);

// The status's name as the guide spells it, for the lines that say why a device failed.
inline const char* statusName(Status status) {
    switch (status) {
        case kOk:
            return "FT_OK";
        case kInvalidHandle:
            return "FT_INVALID_HANDLE";
        case kDeviceNotFound:
            return "FT_DEVICE_NOT_FOUND";
        case kDeviceNotOpened:
            return "FT_DEVICE_NOT_OPENED";
        case kIoError:
            return "FT_IO_ERROR";
        case kInsufficientResources:
            return "FT_INSUFFICIENT_RESOURCES";
        case kInvalidParameter:
            return "FT_INVALID_PARAMETER";
        case kOtherError:
            return "FT_OTHER_ERROR";
        default:
            return "FT_STATUS";
    }
}

}  // namespace zdroj::d2xx
