// User dictionaries and rule tables. With a local server the library passes
// paths, which the server opens itself; with a server elsewhere it sends the
// files' contents and receives written files through callback 6.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "client_files.h"
#include "per_thread.h"
#include "platform/replacing_file.h"
#include "shape.h"

using namespace svrif;
using namespace vcmgr::shape;

namespace vcmgr {

namespace {

// Longest word and transcription accepted, in bytes before the terminator; the buffers below add
// one byte for it.
constexpr size_t kWordChars = 40;
constexpr size_t kTranscriptionChars = 1024;

// The path a compile or save call of a thread expects back; empty when
// none is outstanding.
PerThread<std::string> g_expectedPath;

// Holds the thread's expected path for as long as it lives; it must outlast the rpc, since
// TtsCliWriteFile accepts the server's file only while the path is set, and the destructor empties
// it at scope end.
struct ExpectFile {
    explicit ExpectFile(const char* path) { g_expectedPath.set(path); }
    ~ExpectFile() { g_expectedPath.set(std::string()); }
};

// Name and extension, without the directories (either separator).
std::string fileName(const char* path) {
    std::string p(path);
    // For dir\sub/a.dic the cut falls after the slash and gives a.dic; a path without any
    // separator comes back whole.
    size_t cut = p.find_last_of("/\\");
    return cut == std::string::npos ? p : p.substr(cut + 1);
}

bool readFile(const char* path, std::vector<uint8_t>* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // The whole file is read as raw bytes, with no line-end translation.
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

std::vector<uint8_t> readClientFile(const char* path) {
    std::vector<uint8_t> bytes;
    if (!readFile(path, &bytes)) fail(TTS_ERR_NO_FILE);
    // What one call cannot carry is refused before any call.
    if (bytes.size() > kFileMax) fail(TTS_ERR_FILE_TOO_LARGE);
    return bytes;
}

int32_t sendClientFile(int32_t h, int32_t* handle, const char* path, int32_t kind) {
    std::vector<uint8_t> bytes = readClientFile(path);
    // Only the name travels with the contents; the client's directories are not sent.
    const std::string name = fileName(path);
    // kind is 0 for a user dictionary and 1 for a rule table, as the callers below pass it.
    return rpc<TtsServLoadClientFile>(h, handle, name.c_str(), static_cast<int32_t>(bytes.size()), bytes.data(), kind);
}

int32_t sendDictSource(int32_t h, const char* source, int32_t flag, const char* target) {
    std::vector<uint8_t> bytes = readClientFile(source);
    // The source is a text: its line ends travel as LF.
    std::string text;
    text.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        // A CR is dropped only when an LF follows it: a\r\nb becomes a\nb, while a lone CR stays.
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
        text.push_back(static_cast<char>(bytes[i]));
    }
    // The text is cut at its first NUL byte, so the length sent matches what c_str carries: ab,
    // NUL, cd gives length 2, not 5.
    text.resize(strnlen(text.c_str(), text.size()));
    const std::string sourceName = fileName(source), targetName = fileName(target);
    // Set before the rpc, so the compiled dictionary the server writes back through callback 6 is
    // accepted at the full target path, which is also passed as the last argument.
    ExpectFile expect(target);
    return rpc<TtsServGenRemoteUsrDict>(h, sourceName.c_str(), text.c_str(), static_cast<int32_t>(text.size()), flag,
                                        targetName.c_str(), target);
}

void checkWord(const char* word, int32_t code) {
    needPointer(word);
    // strnlen reads at most 41 bytes: a 40-byte word passes, while a 41-byte one fails with the
    // caller's code.
    if (strnlen(word, kWordChars + 1) > kWordChars) fail(code);
}

void checkTranscription(const char* text) {
    needPointer(text);
    if (strnlen(text, kTranscriptionChars + 1) > kTranscriptionChars) fail(TTS_ERR_TOO_LONG);
}

// The word field of the entry calls: the word only when the entry is named
// by it.
struct WordField {
    char text[kWordChars + 1] = {};
    // Zero-filled, so the copy of at most 40 bytes always ends in a terminator; for any index but
    // -1 the word is not read at all and the field stays empty.
    WordField(int32_t index, const char* word) {
        if (index == -1) std::memcpy(text, word, strnlen(word, kWordChars));
    }
};

void needConnectionOr(int32_t code) {
    // The rule-table calls report TTS_ERR_NOT_NOW when not connected, in place of the code
    // needConnection gives.
    if (!connected()) fail(code);
}

}  // namespace

int32_t TtsCliWriteFile(const char* path, int32_t length, const uint8_t* bytes) {
    // A copy of this thread's own path, so a file named during another thread's call never
    // matches.
    const std::string expected = g_expectedPath.get();
    // The path must equal the named one byte for byte, and an empty expected path, meaning no call
    // is outstanding, refuses every file.
    if (!path || expected.empty() || expected != path || length < 0 || (length > 0 && !bytes))
        return TTS_ERR_NO_FILE;
    // Written beside the target and renamed over it: a failed transfer
    // leaves the old file whole. As a local save does, a read-only target
    // is refused and the target's permission bits kept; a link is followed
    // only where the kernel would follow it in a shared folder.
    plat::ReplacingFile file;
    if (file.open(path, true) != plat::ReplacingFile::kOpened) return TTS_ERR_NO_FILE;
    if (!plat::writeAll(file.fd(), bytes, static_cast<size_t>(length)) || !file.commit()) return TTS_ERR_NO_FILE;
    return 0;
}

}  // namespace vcmgr

using namespace vcmgr;

extern "C" {

int32_t TtsAddUsrDictEntry(int32_t h, int32_t dict, const char* word, const char* transcription) {
    return run(h, Report::Yes, [&] {
        needPointer(word);
        needPointer(transcription);
        checkWord(word, TTS_ERR_TOO_LONG);
        checkTranscription(transcription);
        needConnection();
        return rpc<TtsServAddUsrDictEntry>(h, dict, word, transcription);
    });
}

int32_t TtsDeleteUsrDictEntry(int32_t h, int32_t dict, int32_t index, const char* word) {
    return run(h, Report::Yes, [&] {
        // The word is checked and read only when the entry is named by it, so with an index it may
        // be null.
        if (index == -1) checkWord(word, TTS_ERR_TOO_LONG);
        needConnection();
        WordField field(index, word);
        return rpc<TtsServDeleteUsrDictEntry>(h, dict, index, field.text);
    });
}

int32_t TtsUpdateUsrDictEntry(int32_t h, int32_t dict, int32_t index, const char* word, const char* transcription) {
    return run(h, Report::Yes, [&] {
        if (index == -1) checkWord(word, TTS_ERR_TOO_LONG);
        checkTranscription(transcription);
        needConnection();
        WordField field(index, word);
        return rpc<TtsServUpdateUsrDictEntry>(h, dict, index, field.text, transcription);
    });
}

int32_t TtsGetUsrDictEntry(int32_t h, int32_t dict, int32_t index, char* word, char* transcription) {
    return run(h, Report::Yes, [&] {
        needPointer(word);
        // Here word is an output buffer that doubles as the lookup key when index is -1; a key
        // that is too long is a bad argument, not TTS_ERR_TOO_LONG.
        if (index == -1) checkWord(word, TTS_ERR_BAD_ARGUMENT);
        needPointer(transcription);
        needConnection();
        WordField field(index, word);
        char found[kTranscriptionChars + 1] = {};
        raised(rpc<TtsServGetUsrDictEntry>(h, dict, index, field.text, found));
        // When the entry is named by index, word is filled from field.text, the buffer the rpc was
        // given.
        if (index != -1) copyText(word, field.text);
        copyText(transcription, found);
        return 0;
    });
}

int32_t TtsEnableUsrDict(int32_t h, int32_t dict, int32_t enable) {
    return run(h, Report::No, [&] {
        needConnection();
        return rpc<TtsServEnableUsrDict>(h, dict, enable);
    });
}

int32_t TtsGetUsrDictInfo(int32_t h, int32_t dict, TtsUsrDictInfo* info) {
    return run(h, Report::Yes, [&] {
        needPointer(info);
        needConnection();
        return rpc<TtsServGetUsrDictInfo>(h, dict, info);
    });
}

int32_t TtsGetUsrDictList(int32_t h, TtsUsrDictList* list) {
    return run(h, Report::Yes, [&] {
        needPointer(list);
        needConnection();
        return rpc<TtsServGetUsrDictList>(h, list);
    });
}

int32_t TtsUnloadUsrDict(int32_t h, int32_t dict) {
    return run(h, Report::No, [&] {
        needConnection();
        return rpc<TtsServUnloadUsrDict>(h, dict);
    });
}

int32_t TtsUnloadAllUsrDict(int32_t h) {
    return run(h, Report::No, [&] {
        needConnection();
        return rpc<TtsServUnloadAllUsrDict>(h);
    });
}

int32_t TtsLoadUsrDict(int32_t h, int32_t* dict, const char* path) {
    return run(h, Report::Yes, [&] {
        needPointer(path);
        needPointer(dict);
        needConnection();
        // A local server opens the path itself; otherwise the file's contents are read here and
        // sent.
        if (localMode()) return rpc<TtsServLoadUsrDict>(h, dict, path);
        return sendClientFile(h, dict, path, 0);
    });
}

int32_t TtsSaveUsrDict(int32_t h, int32_t dict, const char* path) {
    return run(h, Report::Yes, [&] {
        needPointer(path);
        needConnection();
        if (localMode()) return rpc<TtsServSaveUsrDict>(h, dict, path);
        const std::string name = fileName(path);
        // The server sends the saved dictionary back through callback 6, which accepts it only at
        // this path while expect lives.
        ExpectFile expect(path);
        return rpc<TtsServSaveRemoteUsrDict>(h, dict, name.c_str(), path);
    });
}

int32_t TtsGenUsrDict(int32_t h, const char* source, int32_t flag, const char* target) {
    return run(h, Report::Yes, [&] {
        needPointer(source);
        needPointer(target);
        needConnection();
        // The flag is refused before either route is taken, so a local and a remote server both
        // see only 0 or 1.
        if (flag != 0 && flag != 1) fail(TTS_ERR_BAD_ARGUMENT);
        if (localMode()) return rpc<TtsServGenUsrDict>(h, source, flag, target);
        return sendDictSource(h, source, flag, target);
    });
}

int32_t TtsLoadRuleTable(int32_t h, int32_t* table, const char* path) {
    return run(h, Report::Yes, [&] {
        needPointer(table);
        needPointer(path);
        needConnectionOr(TTS_ERR_NOT_NOW);
        if (localMode()) return rpc<TtsServLoadRuleTable>(h, table, path);
        return sendClientFile(h, table, path, 1);
    });
}

int32_t TtsUnloadRuleTable(int32_t h, int32_t table) {
    return run(h, Report::No, [&] {
        needConnectionOr(TTS_ERR_NOT_NOW);
        return rpc<TtsServUnloadRuleTable>(h, table);
    });
}

int32_t TtsUnloadAllRuleTables(int32_t h) {
    return run(h, Report::No, [&] {
        needConnectionOr(TTS_ERR_NOT_NOW);
        return rpc<TtsServUnloadAllRuleTables>(h);
    });
}

}  // extern "C"
