/*
 * Builds the Swedish scanner, message and language settings from the shared defaults, once, on
 * first use.
 */
#include "preproc/tpp_readings.h"
#include "sws_tpp.h"

namespace sws {

namespace {

TppScanConfig makeScan() {
    TppScanConfig c = TppScanDefaultConfig();
    c.abbreviations = &TppAbbrevSWS;
    TppScanLanguageQuotes(&c, "SWS");
    c.tePassage = true;
    c.inputMarkers = true;
    c.addressLookup = true;
    c.unitCap = kSwsUnitCap;
    // The common kinds in this build's numbers; 0 for kinds no build makes.
    const int32_t kinds[kTppKindCount] = {
        0,            kSwsSwitch,   kSwsUnit,      kSwsWord,    0,           kSwsRegion,
        kSwsQuote,    0,            0,             kSwsPos,     kSwsReadMode, kSwsRate,
        kSwsPitch,    kSwsVolume,   kSwsSpeaker,   kSwsSpeakerGender, kSwsWait, kSwsReset,
        kSwsProsody,  kSwsSpell,    kSwsAddress,   kSwsVoiceChar, kSwsArticulation, kSwsPause,
        kSwsBeep,     kSwsDtmf,     kSwsBookmark,  kSwsInput,   kSwsPassage,
    };
    for (int k = 0; k < kTppKindCount; ++k) c.kinds[k] = kinds[k];
    return c;
}

TppMessageConfig makeMessage() {
    TppMessageConfig m;
    m.runningOffsets = true;
    // runningOffsets gives output positions that run on over the whole text, as
    // PositionsRunOnOverTheWholeText checks.
    m.zeroCutFails = true;
    return m;
}

}  // namespace

const TppScanConfig& SwsScanConfig() {
    // A function-local static is built on the first call, and C++ runs that initialisation once
    // even when callers arrive concurrently.
    static const TppScanConfig config = makeScan();
    return config;
}

const TppMessageConfig& SwsMessageConfig() {
    static const TppMessageConfig config = makeMessage();
    return config;
}

const TppLanguage& SwsLanguage() {
    // Ties the word lists, symbol table, readings and both configs into one record. Taking
    // SwsScanConfig and SwsMessageConfig here builds them first.
    static const TppLanguage lang = {
        "SWS",           "{8D2C4730-C27D-11d3-9C84-0000F81A0107}",
        &TppAbbrevSWS,   &TppCharNamesSWS,
        TppSymbolsSWS,   &SwsScanConfig(),
        &SwsMessageConfig(), TppReadingsSWS,
    };
    return lang;
}

}  // namespace sws
