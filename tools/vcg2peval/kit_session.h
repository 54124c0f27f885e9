#pragma once
// Sentences read through the kit as vcsay -p reads them, with one client for
// all of them: one instance of the speech server with the language's
// engine selected, kept from sentence to sentence as a program that reads
// many texts keeps it. A language without a voice, which the server cannot
// select, runs its engine in this process, as vcsay has vctext do.
#include <cstdint>
#include <string>

namespace vcg2peval {

class KitSession {
public:
    // `code` is a language code of the kit (FRF); the registry and runtime
    // folder as the environment sets them.
    explicit KitSession(const std::string& code);
    ~KitSession();
    KitSession(const KitSession&) = delete;
    KitSession& operator=(const KitSession&) = delete;
    // False with error() when the kit could not be reached or has no engine
    // for the language.
    bool ready() const { return ready_; }
    const std::string& error() const { return error_; }
    // The transcription of one sentence (UTF-8) as vcsay -p prints it; false
    // with the reason when the kit did not read it.
    bool read(const std::string& utf8, std::string* out, std::string* err);

private:
    std::string code_;
    int32_t instance_ = 0;
    bool voiceless_ = false;
    bool ready_ = false;
    std::string error_;
};

}  // namespace vcg2peval
