#include <cstring>

#include "ita_tpp.h"

namespace ita {

namespace {

// Scanner settings of the Italian build.
TppScanConfig makeConfig() {
    TppScanConfig c;
    c.abbreviations = &ItaTppAbbrev;
    TppScanLanguageQuotes(&c, "ITI");
    c.addressRules = false;
    c.singleFinalMark = true;
    c.lookUpAlways = true;
    c.asciiWordChars = true;
    c.lowerSwitchName = true;
    c.inertSwitchName = "text";
    c.blanksNormal = kTppBlankSpace | kTppBlankNbsp;
    c.blanksTerminator = kTppBlankTab | kTppBlankSpace;
    c.blanksEscLong = kTppBlankSpace | kTppBlankNbsp;
    c.readChunk = 8192;
    // The shared kinds, renumbered; kinds this build has no use for map to 0.
    static constexpr int32_t kKinds[27] = {0, 1, 2, 3, 0, 4, 5, 0, 0, 6, 7, 8, 9, 10,
                                           11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23};
    std::memcpy(c.kinds, kKinds, sizeof kKinds);
    return c;
}

}  // namespace

const TppScanConfig& ItaScanConfig() {
    static const TppScanConfig config = makeConfig();
    return config;
}

// ---- input stream -----------------------------------------------------------------

int32_t CItaTppInput::Configure(TppUserData user, TppReadInputFn fn) {
    user_ = user;
    count_ = 0;
    atEnd_ = 0;
    noDataYet_ = 0;
    if (fn) {
        read_ = fn;
        return 0;
    }
    return read_ ? 0 : -3;
}

int32_t CItaTppInput::Read(char* buffer, uint32_t max) {
    count_ = 0;
    atEnd_ = 0;
    noDataYet_ = 0;
    if (!read_) return 0;
    uint32_t n = max;
    int32_t r = read_(user_, buffer, &n);
    if (n > max) n = max;  // never trust a count beyond the room given
    // Characters are kept whatever the answer, so none delivered with the end
    // of the text is lost.
    count_ = static_cast<int32_t>(n);
    while (count_ > 0 && buffer[count_ - 1] == 0x1A) --count_;
    if (r == kTppReadNoInputNow) {
        noDataYet_ = count_ == 0;
    } else if (r == kTppReadEnd) {
        atEnd_ = 1;
    } else if (r != kTppReadData && n == 0) {
        // A failed read with nothing in it ends the text; waiting for more
        // would leave the unit open for good.
        atEnd_ = 1;
    }
    return count_;
}

// ---- scanner -----------------------------------------------------------------------

CItaTppLexer::~CItaTppLexer() { TppScannerFree(&scanner_); }

bool CItaTppLexer::SetResources(const TppResourceTable* table) {
    res_ = table;
    if (scanner_) return true;
    config_ = ItaScanConfig();
    config_.read = &readHook;
    config_.readUser = this;
    scanner_ = TppScannerCreate(res_, &config_);
    if (scanner_) TppScannerReset(scanner_, true);
    return scanner_ != nullptr;
}

void CItaTppLexer::SwitchInput(CItaTppInput* input) { input_ = input; }

void CItaTppLexer::Reset(bool full) {
    if (scanner_) TppScannerReset(scanner_, full);
}

void CItaTppLexer::Restore(int32_t region, int32_t readMode, int32_t spell, int32_t address) {
    if (scanner_) TppScannerRestore(scanner_, ItaRegionToShared(region), spell, address, readMode);
}

int32_t CItaTppLexer::ReadInput(char* buffer, uint32_t* count) {
    uint32_t max = *count;
    *count = 0;
    if (!input_ || input_->Failed() || input_->AtEnd()) return kTppReadEnd;
    uint32_t n = static_cast<uint32_t>(input_->Read(buffer, max));
    *count = n;
    if (input_->AtEnd()) return kTppReadEnd;
    if (n == 0) return kTppReadNoInputNow;
    return kTppReadData;
}

int32_t CItaTppLexer::readHook(void* user, char* buffer, uint32_t* count) {
    return static_cast<CItaTppLexer*>(user)->ReadInput(buffer, count);
}

int32_t CItaTppLexer::yylex(TppText* text, TppTokenList* list) {
    if (!scanner_) return 0;
    TppMarkerNode* before = list->last;
    int32_t r = TppScan(scanner_, text, list);
    // Region marks carry this build's values.
    for (TppMarkerNode* n = before ? TppTokenNext(before) : list->first; n; n = TppTokenNext(n))
        if (n->kind == kItaRegion) n->value = ItaRegionFromShared(n->value);
    return r;
}

}  // namespace ita
