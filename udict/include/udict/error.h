#pragma once
// Result codes of the user dictionary engine: 16-bit, 1 for success.
#include <cstdint>

using UDctError = int16_t;

inline constexpr UDctError kUDctOk = 1;
inline constexpr UDctError kUDctNameLoaded = 0;   // a dictionary of that name is loaded already
inline constexpr UDctError kUDctNotLoaded = -1;
inline constexpr UDctError kUDctNotFound = -2;
inline constexpr UDctError kUDctNoMemory = -3;     // also a path over 84 characters at loading
inline constexpr UDctError kUDctReadError = -4;    // read error, inconsistent tables
inline constexpr UDctError kUDctOpenError = -5;    // cannot open; data ending early
inline constexpr UDctError kUDctBadFormat = -6;
inline constexpr UDctError kUDctTooManyEntries = -7;
inline constexpr UDctError kUDctWordsFull = -8;
inline constexpr UDctError kUDctTranscriptionsFull = -9;
inline constexpr UDctError kUDctExists = -10;
inline constexpr UDctError kUDctBadEngine = -11;
inline constexpr UDctError kUDctNoEngineSlot = -12;
inline constexpr UDctError kUDctListFull = -13;
inline constexpr UDctError kUDctInList = -14;
inline constexpr UDctError kUDctShared = -15;
inline constexpr UDctError kUDctReadOnly = -16;

// What a code means, for messages.
const char* UDctErrorText(int code);
