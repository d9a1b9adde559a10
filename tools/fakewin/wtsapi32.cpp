// wtsapi32.dll of the simulated PC: Remote Desktop Services' session list and message box, answered
// from the scenario, for the unattended installation's restart. Wine's own lists no session and
// shows no message. It lives in the test prefix's System32 (scripts/lib/wineprefix), the one place
// the program loads it from, which on a real PC only administrators can write; nothing in the
// program itself knows of it.
//
//   "sessions":        [{"id": 1, "user": "anna", "state": "active"}, ...]
//                      state "active", "disconnected", "connected", "listen" (default "active");
//                      session 0 of the services, without a user, is always there
//   "restart_answers": ["later", "later", "now", "timeout", "fail"]
//                      one per WTSSendMessageW in turn (counted in the state): "now" is IDYES,
//                      "later" IDNO, "timeout" IDTIMEOUT, "fail" returns FALSE; past the end of
//                      the list every question times out
//
// Each WTSSendMessageW call is a journal line {"tool": "wtsapi32", "call": "WTSSendMessageW",
// "session", "title", "message", "style", "timeout", "wait", "answer"}; WTSEnumerateSessionsW one
// {"tool": "wtsapi32", "call": "WTSEnumerateSessionsW"}. The scenario is read at each call, since
// the DLL lives as long as the process that loaded it.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "env.h"
#include "journal.h"
#include "json_file.h"
#include "output.h"
#include "state.h"
#include "text.h"

namespace {

// The layouts and values of wtsapi32.h, written out: that header declares these functions as
// imports, and this file defines them.
enum WtsState { WtsActive = 0, WtsConnected = 1, WtsDisconnected = 4, WtsListen = 6 };
struct SessionInfoW {
    DWORD SessionId;
    LPWSTR pWinStationName;
    int State;
};
constexpr int WTS_USER_NAME = 5;  // WTSUserName
constexpr DWORD ANSWER_TIMEOUT = 32000;

nlohmann::json scenario() {
    const std::optional<std::string> path = env_var("FAKEWIN_SCENARIO");
    if (!path) return nlohmann::json::object();
    nlohmann::json s = read_json_file(*path, "scenario");
    return s.is_object() ? s : nlohmann::json::object();
}

struct Session {
    DWORD id;
    std::string user;
    int state;
};

std::vector<Session> sessions() {
    std::vector<Session> out{{0, "", WtsDisconnected}};  // the services' session
    const nlohmann::json all = scenario();
    const auto found = all.find("sessions");
    if (found == all.end()) return out;
    if (!found->is_array()) fail(setup_error_exit, "scenario sessions must be a list");
    for (const auto& s : *found) {
        if (!s.is_object() || !s.contains("id") || !s["id"].is_number_unsigned()) {
            fail(setup_error_exit, "scenario sessions: each entry needs a numeric \"id\"");
        }
        for (const auto& [key, value] : s.items()) {
            if (key != "id" && key != "user" && key != "state") {
                fail(setup_error_exit, "scenario sessions: unknown key \"" + key + "\"");
            }
        }
        const std::string state = s.value("state", "active");
        int code = WtsActive;
        if (state == "disconnected") code = WtsDisconnected;
        else if (state == "connected") code = WtsConnected;
        else if (state == "listen") code = WtsListen;
        else if (state != "active") fail(setup_error_exit, "scenario sessions: unknown state \"" + state + "\"");
        out.push_back({s["id"].get<DWORD>(), s.value("user", ""), code});
    }
    return out;
}

std::wstring from_counted(LPCWSTR text, DWORD bytes) {
    if (text == nullptr) return {};
    return std::wstring(text, bytes / sizeof(wchar_t));
}

}  // namespace

extern "C" {

BOOL WINAPI WTSEnumerateSessionsW(HANDLE, DWORD reserved, DWORD version, SessionInfoW** out, DWORD* count) {
    if (out == nullptr || count == nullptr || reserved != 0 || version != 1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    journal_append({{"tool", "wtsapi32"}, {"call", "WTSEnumerateSessionsW"}});
    const std::vector<Session> list = sessions();
    // One block, as the real one hands it out: the array, then the station names.
    std::vector<std::wstring> names;
    std::size_t bytes = list.size() * sizeof(SessionInfoW);
    for (const auto& s : list) {
        names.push_back(s.id == 0 ? L"Services" : L"Console");
        bytes += (names.back().size() + 1) * sizeof(wchar_t);
    }
    auto* block = static_cast<unsigned char*>(LocalAlloc(LMEM_ZEROINIT, bytes));
    if (block == nullptr) return FALSE;
    auto* infos = reinterpret_cast<SessionInfoW*>(block);
    auto* text = reinterpret_cast<wchar_t*>(block + list.size() * sizeof(SessionInfoW));
    for (std::size_t i = 0; i < list.size(); ++i) {
        infos[i].SessionId = list[i].id;
        infos[i].State = list[i].state;
        infos[i].pWinStationName = text;
        std::memcpy(text, names[i].c_str(), (names[i].size() + 1) * sizeof(wchar_t));
        text += names[i].size() + 1;
    }
    *out = infos;
    *count = static_cast<DWORD>(list.size());
    return TRUE;
}

BOOL WINAPI WTSQuerySessionInformationW(HANDLE, DWORD id, int info_class, LPWSTR* buffer, DWORD* bytes) {
    if (buffer == nullptr || bytes == nullptr || info_class != WTS_USER_NAME) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    for (const auto& s : sessions()) {
        if (s.id != id) continue;
        const std::wstring user = wide_from_utf8(s.user);
        const std::size_t size = (user.size() + 1) * sizeof(wchar_t);
        auto* out = static_cast<wchar_t*>(LocalAlloc(LMEM_ZEROINIT, size));
        if (out == nullptr) return FALSE;
        std::memcpy(out, user.c_str(), size);
        *buffer = out;
        *bytes = static_cast<DWORD>(size);
        return TRUE;
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
}

BOOL WINAPI WTSSendMessageW(HANDLE, DWORD session, LPWSTR title, DWORD title_bytes, LPWSTR message,
                            DWORD message_bytes, DWORD style, DWORD timeout, DWORD* response, BOOL wait) {
    nlohmann::json state = load_state();
    const std::size_t asked = state.value("restart_answers_given", std::size_t{0});
    const nlohmann::json all = scenario();
    std::string answer = "timeout";
    if (const auto list = all.find("restart_answers"); list != all.end()) {
        if (!list->is_array()) fail(setup_error_exit, "scenario restart_answers must be a list");
        if (asked < list->size()) {
            if (!(*list)[asked].is_string()) fail(setup_error_exit, "scenario restart_answers: entries are texts");
            answer = (*list)[asked].get<std::string>();
        }
    }
    state["restart_answers_given"] = asked + 1;
    save_state(state);
    journal_append({{"tool", "wtsapi32"},
                    {"call", "WTSSendMessageW"},
                    {"session", session},
                    {"title", utf8_from_wide(from_counted(title, title_bytes))},
                    {"message", utf8_from_wide(from_counted(message, message_bytes))},
                    {"style", style},
                    {"timeout", timeout},
                    {"wait", wait != FALSE},
                    {"answer", answer}});
    bool known_session = false;
    for (const auto& s : sessions()) known_session = known_session || s.id == session;
    if (response == nullptr || !known_session || answer == "fail") {
        SetLastError(known_session ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    if (answer == "now") *response = IDYES;
    else if (answer == "later") *response = IDNO;
    else if (answer == "timeout") *response = ANSWER_TIMEOUT;
    else fail(setup_error_exit, "scenario restart_answers: unknown answer \"" + answer + "\"");
    return TRUE;
}

void WINAPI WTSFreeMemory(PVOID memory) {
    if (memory != nullptr) LocalFree(memory);
}

}  // extern "C"
