/*
 * Test double for the call client: each callback records its name in calls and answers fail, so a
 * test can make every callback succeed or fail with one value. Notify and SetBreakPos also keep
 * their arguments, in call order.
 */
#pragma once
// A client of the current call for tests: answers from a script and keeps
// what it was asked.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "server/call_client.h"

namespace servertest {

struct ScriptClient : ICallClient {
    int32_t play = 0;
    int32_t fail = 0;  // nonzero: every callback answers it
    std::vector<std::string> calls;
    std::vector<std::array<int32_t, 4>> notes;
    std::vector<std::array<int32_t, 2>> breaks;

    int32_t answer(const char* what) {
        calls.push_back(what);
        return fail;
    }
    int32_t StopOutput(int32_t) override { return answer("stop"); }
    int32_t PauseOutput(int32_t) override { return answer("pause"); }
    int32_t ResumeOutput(int32_t) override { return answer("resume"); }
    int32_t Notify(const TtsNotifyTable&, const TtsNotifyTable&, int32_t event, int32_t message, int32_t wparam,
                   int32_t lparam) override {
        notes.push_back({event, message, wparam, lparam});
        return answer("notify");
    }
    int32_t SetBreakPos(int32_t type, int32_t position) override {
        breaks.push_back({type, position});
        return answer("break");
    }
    // Reports the play position only while fail is zero; otherwise it answers the failure code.
    int32_t GetPlayPos() override {
        const int32_t r = answer("playpos");
        return fail ? r : play;
    }
    // How many times a named callback, such as "stop", was made.
    size_t count(const std::string& what) const { return std::count(calls.begin(), calls.end(), what); }
};

}  // namespace servertest
