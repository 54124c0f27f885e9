#pragma once
// The engine's side of the user dictionaries: one module-wide current
// dictionary engine that every lookup and dictionary command goes to, the
// commands embedded in text (ESC "\prn=...\") and the lookups offered to the
// text preprocessor and the host.
#include <cstddef>
#include <cstdint>

#include "lce/udict_client.h"
#include "platform/module.h"

// ---- what the engine's frame drives ----

// Creates the engine's dictionary client when there is none (0, or -32 when
// the dictionary engine cannot be loaded), reads the in-text command setting
// and makes the current dictionary engine -1. Called by the engine's set-up.
int32_t LceDictOpen();
// Deletes the client and forgets all module-wide dictionary state (teardown).
void LceDictClose();
CUDctClient* LceDictClient();
// The current dictionary engine: set to an instance's dictionary engine B
// (its low 16 bits) when the instance is created and whenever it reads text.
void LceDictSetCurrentEngine(int32_t engine);
int16_t LceDictCurrentEngine();

// Registry value (string "0"/"1", or a 32-bit number) under the Core key that
// turns in-text dictionary commands off when 0; missing means on.
inline constexpr const char* kLceDictCommandsValue = "Dictionary Commands In Text";
bool LceReadDictCommandSetting();
// The setting in force; LceDictOpen sets it from the registry.
void LceDictSetCommandsInText(bool on);
bool LceDictCommandsInText();

// The dictionary all commands act on: handle 1 of the current engine.
inline constexpr int16_t kLceCommandDict = 1;

// ---- the operations ----

// 1 when the text is a dictionary command (then carried out, unless in-text
// commands are off, when it is dropped), else 0.
int32_t LceDictCommand(const char* text);
// Length of the word's transcription (0 when none); *result then points at
// the module's result buffer (255 characters at most), valid until the next
// lookup. A dictionary command reads as one blank.
int32_t LceDictLookup(const char* word, char** result);
// Rewrites an ESC "IPA/" transcription in place into the engine's framed
// phonetic form (3 characters longer). Returns the new length, or -1 when the
// result would not fit into room bytes (the text is then left alone).
int32_t LceRewriteIpa(char* text, size_t room);

// Behind the engine's word check. *length is the capacity of out on entry and the
// result's length on return: 0, -39 for a null pointer or no room at all,
// -32 when the result does not fit.
int32_t LceDictCheckWord(const char* word, char* out, int32_t* length);
// Behind the engine's export: empties dictionary 1 of the current
// dictionary engine; returns 0.
int32_t LceDictRemoveAllEntries();
