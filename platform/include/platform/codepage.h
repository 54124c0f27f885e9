#pragma once
// ANSI text: the ANSI code page is Windows-1252 here, always. Every byte has
// a UTF-16 unit (the five bytes 1252 leaves unassigned stand for the C1
// controls of the same number), so bytes survive a round trip; a unit with no
// byte becomes the default character.
#include <cstdint>

namespace plat {

inline constexpr uint32_t CP_ACP = 0;
inline constexpr uint32_t kCodePage1252 = 1252;
inline constexpr uint32_t MB_PRECOMPOSED = 1;  // 1252 holds no combining forms: no effect

uint32_t GetACP();

// Lengths count units; -1 reads up to and including the terminator. With an
// output capacity of 0 the result is the length the output needs. Otherwise
// the units written, or 0 (nothing written) when the output cannot hold them
// all, the code page is neither CP_ACP nor 1252, or an argument is bad.
int32_t MultiByteToWideChar(uint32_t codePage, uint32_t flags, const char* text, int32_t length, char16_t* out,
                            int32_t capacity);
// `defaultChar` (null: '?') stands for a unit with no byte; *usedDefault, when
// given, tells whether that happened.
int32_t WideCharToMultiByte(uint32_t codePage, uint32_t flags, const char16_t* text, int32_t length, char* out,
                            int32_t capacity, const char* defaultChar, int32_t* usedDefault);

}  // namespace plat
