/* The application header compiles as C, with the same layouts as in C++. */
#include "vctts.h"

size_t vctts_c_sizes(void) {
    return sizeof(TtsSysInfo) + sizeof(TtsAppInfo) + sizeof(TtsErrInfo) + sizeof(TtsNotifyTable) +
           sizeof(TtsEngineInfo) + sizeof(TtsVoiceInfo) + sizeof(TtsCtxModeInfo) + sizeof(TtsUsrDictInfo) +
           sizeof(TtsUsrDictList) + sizeof(TtsSegMap) + sizeof(TtsVoiceMode);
}
