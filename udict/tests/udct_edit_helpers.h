#pragma once
// Lookups and edits for tests, with the results as strings.
#include <cstring>
#include <string>
#include <vector>

#include "udct_test_base.h"
#include "udict/edit.h"

namespace udtest {

struct Hit {
    UDctError res = 0;
    std::string word, trans;
    int32_t length = 0;
};

inline Hit Find(int16_t id, const std::string& word, bool exact = true) {
    Hit h;
    char w[kUDctMaxWord + 1] = {};
    char t[kUDctTranscriptionRoom] = {};
    snprintf(w, sizeof w, "%s", word.c_str());
    h.res = UDctLookup(nullptr, id, 0, &h.length, exact ? 1 : 0, w, t);
    if (h.res == kUDctOk) h.word = w, h.trans = t;
    return h;
}

inline Hit Nth(int16_t id, int32_t n) {
    Hit h;
    char w[kUDctMaxWord + 1] = {};
    char t[kUDctTranscriptionRoom] = {};
    h.res = UDctLookup(nullptr, id, n, &h.length, 1, w, t);
    if (h.res == kUDctOk) h.word = w, h.trans = t;
    return h;
}

inline UDctError Add(int16_t id, const std::string& word, const std::string& trans) {
    return UDctAddEntry(nullptr, id, word.c_str(), trans.c_str(), static_cast<int32_t>(trans.size()));
}

inline UDctError Del(int16_t id, const std::string& word) { return UDctDeleteEntry(nullptr, id, 0, 0, word.c_str()); }

// Every entry by number: "word=stored" in entry order.
inline std::vector<std::string> Listing(int16_t id) {
    std::vector<std::string> out;
    for (int32_t n = 1;; ++n) {
        Hit h = Nth(id, n);
        if (h.res != kUDctOk) break;
        out.push_back(h.word + "=" + h.trans);
    }
    return out;
}

// Puts an old date into the record, so that a stamp shows.
inline void OldDate(int16_t id) {
    UDctHeader* h = UDctRegRecord(id)->header;
    strcpy(h->date, "old");
    UDctReplaceDateLine(h->text, sizeof h->text, "old");
}

}  // namespace udtest
