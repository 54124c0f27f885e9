/*
 * Registers and removes tables of registry keys holding string values. RegisterKeys creates each
 * entry's key and writes its values, expanding the placeholders <WinDir>, <CurFile> and <CurDir>
 * from WindowsDirectory and the module path. UnregisterKeys deletes the same values and passes
 * each key path to DeleteEmptyParentKeys, which climbs upward removing keys left with no values
 * and no subkeys. BuildLceRegistration fills a four-key table for an engine, ready for either
 * call.
 */
#include "common/selfreg.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kMaxModulePath = 1024;

bool startsWithNoCase(const char* s, const char* prefix) {
    // The comparison covers only the prefix's length and ignores case, so "<curfile>" matches, and
    // any text after "<CurFile>" or "<CurDir>" is dropped.
    return strncasecmp(s, prefix, strlen(prefix)) == 0;
}

void copyField(char (&dst)[512], const std::string& src) {
    snprintf(dst, sizeof dst, "%s", src.c_str());
}

}  // namespace

std::string WindowsDirectory() {
    // A non-empty VC_WINDIR wins; otherwise the directory part of the registry file path is used:
    // "/a/reg" gives "/a", "/reg" gives "/", and a path with no slash gives ".".
    if (const char* env = getenv("VC_WINDIR"); env && *env) return env;
    std::string reg = plat::registryFile();
    auto slash = reg.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : reg.substr(0, slash);
}

bool RegisterKeys(const RegKeyEntry* table, size_t count, const std::string& modulePath) {
    // A path that does not fit is not written cut short.
    bool failed = modulePath.empty() || modulePath.size() >= kMaxModulePath;
    // Keeps everything up to and including the last slash, so "/kit/VCENUC10.so" gives "/kit/";
    // with no slash, npos plus one wraps to 0 and the directory is empty.
    std::string dir = modulePath.substr(0, modulePath.rfind('/') + 1);
    for (size_t i = 0; i < count; ++i) {
        const RegKeyEntry& e = table[i];
        plat::RegKey key = 0;
        // Every key is still created after a failure; no value is written.
        if (plat::regCreateKey(e.root, e.keyPath, &key) != plat::kRegOk) {
            failed = true;
            continue;
        }
        for (uint16_t v = 0; v < e.valueCount && !failed; ++v) {
            const RegValueEntry& val = e.values[v];
            std::string data;
            if (startsWithNoCase(val.data, "<WinDir>")) {
                std::string win = WindowsDirectory();
                if (win.empty()) failed = true;
                // Skips the eight characters of "<WinDir>", so "<WinDir>/speech" with a directory
                // of "/w" becomes "/w/speech".
                data = win + (val.data + 8);
            } else if (startsWithNoCase(val.data, "<CurFile>")) {
                data = modulePath;
            } else if (startsWithNoCase(val.data, "<CurDir>")) {
                data = dir;
            } else {
                data = val.data;
            }
            if (!failed && plat::regSetString(key, val.name, data) != plat::kRegOk) failed = true;
        }
        if (plat::regCloseKey(key) != plat::kRegOk) failed = true;
    }
    return !failed;
}

bool UnregisterKeys(const RegKeyEntry* table, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const RegKeyEntry& e = table[i];
        plat::RegKey key = 0;
        if (plat::regOpenKey(e.root, e.keyPath, &key) == plat::kRegOk) {
            for (uint16_t v = 0; v < e.valueCount; ++v) plat::regDeleteValue(key, e.values[v].name);
            plat::regCloseKey(key);
        }
        // The appended value name makes the entry's own key the first examined.
        std::string path = std::string(e.keyPath) + "\\" + (e.valueCount ? e.values[0].name : "");
        // With no values the path ends in a backslash, and the first step strips only that empty
        // name.
        DeleteEmptyParentKeys(e.root, path.c_str());
    }
    return true;
}

void DeleteEmptyParentKeys(plat::RegKey root, const char* path) {
    std::string p = path ? path : "";
    for (;;) {
        auto slash = p.rfind('\\');
        // For "SOFTWARE\\A\\v" the walk examines "SOFTWARE\\A" and then "SOFTWARE", and stops once
        // no backslash is left.
        if (slash == std::string::npos || slash == 0) return;
        p.resize(slash);
        plat::RegKey key = 0;
        if (plat::regOpenKey(root, p, &key) != plat::kRegOk) return;
        uint32_t subKeys = 0, values = 0;
        int32_t r = plat::regQueryInfoKey(key, &subKeys, &values);
        if (plat::regCloseKey(key) != plat::kRegOk || r != plat::kRegOk) return;
        if (subKeys || values) return;
        if (plat::regDeleteKey(root, p) != plat::kRegOk) return;
    }
}

void BuildLceRegistration(const char* code, const char* name, LceRegistration* out) {
    const std::string base = "SOFTWARE\\H&T\\TTS\\Vocantra\\V1.0\\";
    const std::string rows[4][3] = {
        {base + "Engines", name, "<CurFile>"},
        {base + "Language", code, name},
        {base + "TPP\\" + code, "Language", name},
        {base + "Voice\\" + code, "Language", name},
    };
    for (int i = 0; i < 4; ++i) {
        copyField(out->values[i].name, rows[i][1]);
        copyField(out->values[i].data, rows[i][2]);
        out->keys[i].root = plat::kRegLocalMachine;
        copyField(out->keys[i].keyPath, rows[i][0]);
        out->keys[i].valueCount = 1;
        // Each key points at a value inside the same struct, so out must stay where it is while
        // the table is in use.
        out->keys[i].values = &out->values[i];
    }
}
