// Pitch, speed and volume of a mode as SAPI values over the engine's levels.
#include <algorithm>
#include <type_traits>

#include "sapi/levels.h"
#include "sapi/mgrobject.h"
#include "sapi/modeparts.h"
#include "sapi/speaking.h"

namespace sapi {

namespace {

// Keys of the mode's attribute cache, one per attribute; SpeedSet and VolumeSet post the same
// number (2, 3) with WM_NSATTRIBCHANGED. A cached -1 means no value is held, so the getter reports
// what the engine's level gives.
constexpr int32_t kPitchCache = 1, kSpeedCache = 2, kVolumeCache = 3;

// The SAPI volume of each engine level 0..9 (level 9 is the full 65535).
constexpr uint32_t kVolumeTable[10] = {0, 7281, 14562, 21843, 29124, 36405, 43686, 50967, 58248, 65535};

// Positions in values_, in the order GetSpeechMode fills its six outputs and SetSpeechMode takes
// them back.
enum Value { kVolume, kSpeaker, kSpeed, kPitch, kSilence, kReadMode };

}  // namespace

// The char instantiation keeps no state of its own here: each public call is handed to the mode's
// char16_t attribute object.
template <class Ch>
CModeAttributes<char16_t>* CModeAttributes<Ch>::wide() const {
    return this->mode_->attributesW();
}

template <class Ch>
int32_t CModeAttributes<Ch>::readSpeechMode() {
    // The call works on a copy so that a failed read leaves values_ as last read or set; only
    // VolumeGet looks at the code, the other callers go on with the held values.
    int32_t v[6] = {values_[0], values_[1], values_[2], values_[3], values_[4], values_[5]};
    int32_t rc = this->mgr_->GetSpeechMode(this->instance_, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    if (rc == 0) std::copy(std::begin(v), std::end(v), values_);
    return rc;
}

// The column of the level tables for the current voice: the female column when the voice query
// fails or the voice's gender is 1, column 2 for any other gender, 0 included.
template <class Ch>
int32_t CModeAttributes<Ch>::genderColumn() {
    TtsVoiceEntry voice{};
    if (this->mgr_->GetCurrentVoiceInfo(this->instance_, &voice) != 0 || voice.gender == 1) return kFemaleColumn;
    return 2;
}

// The value reported for an engine level. When the value cached earlier still converts back to
// this same level, it is reported as set, so a speed set between two levels reads back unchanged;
// otherwise the level's own table value is reported and becomes the cached value. A cached -1
// never counts as set.
template <class Ch>
int32_t CModeAttributes<Ch>::reportLevel(int32_t which, int32_t level) {
    const char* language = this->mode_->languageName();
    const int32_t column = genderColumn();
    int32_t value = level;
    if (which == kPitchCache) PitchLevelToValue(language, column, value);
    else SpeedLevelToValue(language, column, value);
    const int32_t cached = this->mode_->cachedAttribute(which);
    int32_t cachedLevel = cached;
    int32_t rc = which == kPitchCache ? PitchValueToLevel(language, column, cachedLevel)
                                      : SpeedValueToLevel(language, column, cachedLevel);
    const int32_t report = cached != -1 && rc == 0 && cachedLevel == level ? cached : value;
    this->mode_->setCachedAttribute(which, report);
    return report;
}

template <class Ch>
HRESULT CModeAttributes<Ch>::PitchGet(uint16_t* pitch) {
    // PitchGet alone checks the pointer before forwarding; the other char getters leave that check
    // to the char16_t object.
    if (!pitch) return plat::E_INVALIDARG;
    if constexpr (!std::is_same_v<Ch, char16_t>) {
        return wide()->PitchGet(pitch);
    } else {
        // Its code is dropped: on a failed read the level last held is reported.
        readSpeechMode();
        *pitch = static_cast<uint16_t>(reportLevel(kPitchCache, values_[kPitch]));
        return plat::S_OK;
    }
}

template <class Ch>
HRESULT CModeAttributes<Ch>::SpeedGet(uint32_t* wordsPerMinute) {
    if constexpr (!std::is_same_v<Ch, char16_t>) {
        return wide()->SpeedGet(wordsPerMinute);
    } else {
        if (!wordsPerMinute) return plat::E_INVALIDARG;
        readSpeechMode();
        *wordsPerMinute = static_cast<uint32_t>(reportLevel(kSpeedCache, values_[kSpeed]));
        return plat::S_OK;
    }
}

template <class Ch>
HRESULT CModeAttributes<Ch>::SpeedSet(uint32_t wordsPerMinute) {
    if constexpr (!std::is_same_v<Ch, char16_t>) {
        return wide()->SpeedSet(wordsPerMinute);
    } else {
        const char* language = this->mode_->languageName();
        const int32_t speed = static_cast<int32_t>(wordsPerMinute);
        int32_t column = genderColumn();
        // The accepted range runs from the value of level 1 to that of level 9 for this language
        // and voice gender; 0 and -1 (0xFFFFFFFF as passed) are let through as markers.
        int32_t upper = 9, lower = 1;
        SpeedLevelToValue(language, column, upper);
        SpeedLevelToValue(language, column, lower);
        if ((speed > upper || speed < lower) && speed != 0 && speed != -1) return plat::E_UNEXPECTED;

        readSpeechMode();
        int32_t level = speed;
        // 0 selects level 1 and -1 level 9; the cache is set to -1 so the next SpeedGet reports
        // the table value of that level rather than the marker.
        if (speed == 0 || speed == -1) {
            level = speed == 0 ? 1 : 9;
            this->mode_->setCachedAttribute(kSpeedCache, -1);
        } else {
            SpeedValueToLevel(language, genderColumn(), level);
            // A value inside the range is cached as given, so SpeedGet can return it while the
            // engine stays at the level it converts to.
            this->mode_->setCachedAttribute(kSpeedCache, speed);
        }
        values_[kSpeed] = level;
        this->mgr_->SetSpeechMode(this->instance_, 1, values_[kVolume], values_[kSpeaker], values_[kSpeed],
                                  values_[kPitch], values_[kSilence], values_[kReadMode]);
        // The raw argument is stored, markers included.
        this->mode_->setSpeedValue(speed);
        plat::PostMessage(this->mode_->window(), WM_NSATTRIBCHANGED, 2, 0);
        return plat::S_OK;
    }
}

template <class Ch>
HRESULT CModeAttributes<Ch>::VolumeGet(uint32_t* volume) {
    if constexpr (!std::is_same_v<Ch, char16_t>) {
        return wide()->VolumeGet(volume);
    } else {
        if (!volume) return plat::E_INVALIDARG;
        // Any VolumeSet fills this cache, so the set value is answered without asking the engine,
        // except after a set of 0xFFFFFFFF, whose cached form is -1 and so reads the engine (level
        // 9 then gives 0xFFFFFFFF again).
        const int32_t cached = this->mode_->cachedAttribute(kVolumeCache);
        if (cached != -1) {
            *volume = static_cast<uint32_t>(cached);
            return plat::S_OK;
        }
        // The volume is written even when the read fails, and the engine's code is then returned.
        // Below level 9 the table value fills both 16-bit halves, so level 2 gives 14562 for each
        // channel.
        int32_t rc = readSpeechMode();
        // A level the engine should never report is held to the table.
        const int32_t level = std::clamp(values_[kVolume], 0, 9);
        *volume = level == 9 ? 0xFFFFFFFFu : kVolumeTable[level] * 0x10001u;
        return rc != 0 ? rc : plat::S_OK;
    }
}

template <class Ch>
HRESULT CModeAttributes<Ch>::VolumeSet(uint32_t volume) {
    if constexpr (!std::is_same_v<Ch, char16_t>) {
        return wide()->VolumeSet(volume);
    } else {
        // The low word is the left channel and the high word the right; a zero channel takes the
        // other's value, so 0x0000FFFF becomes 0xFFFFFFFF and sets level 9, while 0 stays 0 and
        // sets level 0.
        uint32_t left = volume & 0xFFFF, right = volume >> 16;
        if (left == 0) left = right;
        if (right == 0) right = left;
        const uint32_t both = left + right * 65536u;
        this->mode_->setCachedAttribute(kVolumeCache, static_cast<int32_t>(both));
        int32_t level = 0;
        if (both == 0xFFFFFFFFu) {
            level = 9;
        } else if (both != 0) {
            // Otherwise the level is the lowest from 1 whose table value reaches the louder
            // channel: 10000 passes 7281 at level 1 and stops at 14562, level 2; anything up to
            // 7281 gives 1.
            const uint32_t loudest = std::max(left, right);
            level = 1;
            while (level < 9 && kVolumeTable[level] < loudest) ++level;
        }
        // The other five go back as the engine has them now: values never
        // read would reset the speaker, speed and pitch.
        readSpeechMode();
        values_[kVolume] = level;
        this->mgr_->SetSpeechMode(this->instance_, 1, values_[kVolume], values_[kSpeaker], values_[kSpeed],
                                  values_[kPitch], values_[kSilence], values_[kReadMode]);
        plat::PostMessage(this->mode_->window(), WM_NSATTRIBCHANGED, 3, 0);
        return plat::S_OK;
    }
}

// Both widths are instantiated here, the char one forwarding to the char16_t one.
template class CModeAttributes<char16_t>;
template class CModeAttributes<char>;

}  // namespace sapi
