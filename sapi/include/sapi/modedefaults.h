#pragma once
// The voice a mode starts with; the text-control object and each inject
// processor keep a copy.
#include <cstdint>

namespace sapi {

struct ModeVoiceDefaults {
    char language[40];
    int32_t voiceId;
    char voiceCode[20];
};

}  // namespace sapi
