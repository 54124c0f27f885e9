// The engine modules shared by every instance, one per path and kind.
#include "server/module_cache.h"

// Deletes every module of both lists, whatever references they still hold.
CModuleCache::~CModuleCache() {
    for (CEngineModule*& head : m_heads)
        while (head) {
            CEngineModule* next = head->GetNext();
            delete head;
            head = next;
        }
}

// Only kinds 1 and 2 have a list; any other kind gives null, which each caller answers with null
// or 1.
CEngineModule** CModuleCache::headOf(int32_t kind) {
    if (kind == 1) return &m_heads[0];
    if (kind == 2) return &m_heads[1];
    return nullptr;
}

CEngineModule* CModuleCache::GetModuleList(int32_t kind) {
    std::lock_guard<std::mutex> g(m_lock);
    CEngineModule** head = headOf(kind);
    return head ? *head : nullptr;
}

CEngineModule* CModuleCache::GetEngineModule(int32_t kind, const char* path) {
    std::lock_guard<std::mutex> g(m_lock);
    CEngineModule** head = headOf(kind);
    if (!head) return nullptr;
    CEngineModule* m =
        findOrLoad(*head, path, kind == 1 ? CEngineModule::kSmallOrdinals : CEngineModule::kEngineOrdinals);
    // An empty list takes the new module as its head; a non-empty list was already linked to it
    // inside findOrLoad.
    if (!*head) *head = m;
    return m;
}

// Runs under m_lock held by the caller. A module already loaded for the path gains one reference.
// Otherwise a new one is built with the list tail as its previous link and appended only after
// Load succeeds. It is deleted on failure, so a list never holds a module whose load failed.
CEngineModule* CModuleCache::findOrLoad(CEngineModule* head, const char* path, int32_t count) {
    if (!path) return nullptr;
    CEngineModule* last = nullptr;
    if (head) {
        if (CEngineModule* found = head->FindByPath(path)) {
            found->AddRef();
            return found;
        }
        for (last = head; last->GetNext(); last = last->GetNext()) {
        }
    }
    auto* m = new CEngineModule(last);
    if (!m->Load(path, count)) {
        delete m;
        return nullptr;
    }
    if (last) last->SetNext(m);
    return m;
}

int32_t CModuleCache::ReleaseEngineModule(int32_t kind, CEngineModule* module) {
    if (!module) return 1;
    std::lock_guard<std::mutex> g(m_lock);
    CEngineModule** head = headOf(kind);
    if (!head) return 1;
    // Only a module of this kind's list is touched.
    CEngineModule* m = *head;
    while (m && m != module) m = m->GetNext();
    // Always returns 1. The module is unlinked and deleted only when it was found in this kind's
    // list and Release returns true.
    if (!m || !module->Release()) return 1;
    CEngineModule* prev = module->GetPrev();
    CEngineModule* next = module->GetNext();
    if (prev) {
        prev->SetNext(next);
        if (next) next->SetPrev(prev);
    } else {
        if (next) next->SetPrev(nullptr);
        *head = next;
    }
    delete module;
    return 1;
}
