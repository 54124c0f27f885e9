/*
 * Runs arbitrary bytes through the dictionary compiler, loader, lookup, edit and save routines,
 * and reports the first broken expectation as text ("" when everything held). As source text, the
 * bytes are compiled twice, once refusing unusable entries and once not; each compile that
 * succeeds is loaded, walked, saved in both forms and reloaded, and the source is then also loaded
 * directly. As a compiled file, the bytes are loaded, walked, saved and reloaded. Each step has a
 * list of acceptable error codes, and any other code counts as a failure.
 */
#include "parse_inputs.h"

#include <cstdio>
#include <cstring>

#include "udict/edit.h"
#include "udict/error.h"
#include "udict/loader.h"
#include "udict/writer.h"

namespace {

// Returns true only if every byte was written and the close succeeded; the close is checked
// because a buffered write error can surface there.
bool writeBytes(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = fwrite(data, 1, size, f) == size;
    return fclose(f) == 0 && ok;
}

std::string codeFailure(const char* what, int code) { return std::string(what) + " gave " + std::to_string(code); }

// Every entry of a loaded dictionary by number, each found again by its
// word, and one added and deleted; "" when all held.
std::string walkEntries(int16_t id, bool onlyUsable) {
    // Entry numbers run from 1 to the count that info reports.
    UDctInfo info{};
    if (UDctGetInfo(nullptr, id, &info) != kUDctOk) return "no information on a loaded dictionary";
    char word[kUDctMaxWord + 1], transcription[kUDctTranscriptionRoom + 1];
    for (int32_t k = 1; k <= info.entryCount; ++k) {
        int32_t length = 0;
        // Zeroed so that strlen stays inside the buffer even if the lookup writes no terminator.
        memset(word, 0, sizeof word);
        const UDctError r = UDctLookup(nullptr, id, k, &length, 1, word, transcription);
        // A damaged record may be reported; anything else is a fault.
        if (r == kUDctReadError) continue;
        if (r != kUDctOk) return codeFailure("entry by number", r);
        // The reported length must be between 1 and kUDctMaxWord and cover the word string. For
        // example, a length of 3 with "abcd" in the buffer fails.
        if (length < 1 || length > kUDctMaxWord || strlen(word) > static_cast<size_t>(length))
            return "entry " + std::to_string(k) + " has a word of length " + std::to_string(length);
        // Checked only on the compile that refused unusable entries: none may have got through.
        if (onlyUsable && !UDctRecordUsable(transcription, strlen(transcription)))
            return "an entry the engines cannot read was compiled";
        char copy[kUDctMaxWord + 1];
        // The by-word lookups get a copy, so they can write into it while word keeps the listed
        // spelling.
        memcpy(copy, word, sizeof copy);
        for (int exact : {1, 0}) {
            const UDctError again = UDctLookup(nullptr, id, 0, &length, exact, copy, transcription);
            // A miss or a read error is accepted on both the exact and the caseless try; anything
            // else is a fault.
            if (again != kUDctOk && again != kUDctReadError && again != kUDctNotFound)
                return codeFailure("entry by word", again);
        }
    }
    const UDctError added = UDctAddEntry(nullptr, id, "zzfuzz", "/+'zVz", 6);
    // Any of these refusals is acceptable, because a fuzzed dictionary may be read-only, full, or
    // already contain the word.
    if (added != kUDctOk && added != kUDctReadOnly && added != kUDctExists && added != kUDctReadError &&
        added != kUDctNoMemory && added != kUDctTooManyEntries && added != kUDctWordsFull &&
        added != kUDctTranscriptionsFull)
        return codeFailure("adding", added);
    const UDctError deleted = UDctDeleteEntry(nullptr, id, 1, 0, nullptr);
    if (deleted != kUDctOk && deleted != kUDctReadOnly && deleted != kUDctNotFound)
        return codeFailure("deleting", deleted);
    return "";
}

// Saves in both forms and loads the compiled save; "" when all held.
std::string saveAndReload(const std::string& dir, int16_t id) {
    const std::string text = dir + "/save.txt", compiled = dir + "/save.udc";
    // Text is saved first; the compiled save is the last pass, and only it is reloaded.
    for (int asText : {1, 0}) {
        // A file replaced is flushed to disk first: slow, and not what is tried here.
        std::remove((asText ? text : compiled).c_str());
        const UDctError r = UDctSave(nullptr, id, (asText ? text : compiled).c_str(), asText);
        if (r != kUDctOk && r != kUDctReadOnly && r != kUDctReadError && r != kUDctOpenError)
            return codeFailure(asText ? "saving as text" : "saving compiled", r);
        // Nothing is reloaded after the text save or after a compiled save that failed.
        if (r != kUDctOk || asText) continue;
        // Freed first, so the reload does not run into a dictionary with the same name already
        // loaded.
        UDctFreeDict(nullptr, id);
        int16_t again = 0;
        const UDctError loaded = UDctLoad(nullptr, compiled.c_str(), 0, &again);
        if (loaded != kUDctOk) return codeFailure("loading a saved dictionary", loaded);
        const std::string walked = walkEntries(again, false);
        UDctFreeDict(nullptr, again);
        return walked;
    }
    // Reached only when the compiled save did not succeed; the dictionary is then freed here
    // instead.
    UDctFreeDict(nullptr, id);
    return "";
}

bool compileCode(UDctError r) {
    // The codes a compile may give for any input; anything else is reported.
    return r == kUDctOk || r == kUDctNotFound || r == kUDctOpenError || r == kUDctBadFormat ||
           r == kUDctTooManyEntries || r == kUDctWordsFull || r == kUDctTranscriptionsFull;
}

bool loadCode(UDctError r) {
    return r == kUDctOk || r == kUDctNameLoaded || r == kUDctReadError || r == kUDctOpenError || r == kUDctBadFormat ||
           r == kUDctNoMemory || r == kUDctNotFound || r == kUDctTooManyEntries || r == kUDctWordsFull ||
           r == kUDctTranscriptionsFull;
}

}  // namespace

std::string UDctRunSourceInput(const std::string& dir, const uint8_t* data, size_t size) {
    // The same names in dir are reused on every call, overwriting the previous input.
    const std::string source = dir + "/in.txt", target = dir + "/in.udc";
    if (!writeBytes(source, data, size)) return "cannot write " + source;
    std::string broke;
    for (bool onlyUsable : {true, false}) {
        // Removed first, so a refused compile can be checked for not having written its target.
        std::remove(target.c_str());
        const UDctError r = UDctCompile(nullptr, source.c_str(), target.c_str(), 0, onlyUsable);
        if (!compileCode(r)) return codeFailure("compiling", r);
        // kUDctNotFound is the refusal code, and UDctCompileRefusal must give a nonempty reason
        // exactly when that code was returned.
        if ((r == kUDctNotFound) != (*UDctCompileRefusal() != '\0')) return "a refusal without its reason, or the reverse";
        if (r != kUDctOk) {
            if (FILE* f = fopen(target.c_str(), "rb")) {
                fclose(f);
                return "a refused compile wrote its target";
            }
            continue;
        }
        int16_t id = 0;
        const UDctError loaded = UDctLoad(nullptr, target.c_str(), 0, &id);
        if (loaded != kUDctOk) return codeFailure("loading a compiled source", loaded);
        // Usability is checked only on the refusing compile.
        broke = walkEntries(id, onlyUsable);
        if (broke.empty()) broke = saveAndReload(dir, id);
        UDctFreeDict(nullptr, 0);
        if (!broke.empty()) return broke;
    }
    // The source loaded directly, compiled on loading.
    int16_t id = 0;
    // Mode 1 loads the text source directly rather than a compiled file.
    const UDctError loaded = UDctLoad(nullptr, source.c_str(), 1, &id);
    if (!loadCode(loaded)) return codeFailure("loading a source", loaded);
    if (loaded == kUDctOk) broke = walkEntries(id, false);
    UDctFreeDict(nullptr, 0);
    return broke;
}

std::string UDctRunCompiledInput(const std::string& dir, const uint8_t* data, size_t size) {
    const std::string path = dir + "/in.udc";
    if (!writeBytes(path, data, size)) return "cannot write " + path;
    int16_t id = 0;
    const UDctError r = UDctLoad(nullptr, path.c_str(), 0, &id);
    if (!loadCode(r)) return codeFailure("loading", r);
    std::string broke;
    if (r == kUDctOk) {
        broke = walkEntries(id, false);
        if (broke.empty()) broke = saveAndReload(dir, id);
    }
    UDctFreeDict(nullptr, 0);
    return broke;
}
