// The self-update's hand-off to the installer: recognised by its installer switches together
// with the signature check. It starts nothing. The journal gets the paths, names, keys and the
// installer's hash as PowerShell reads them from their literals, the installer's arguments,
// whether the command waits for the program's file and checks the installer's hash, signature and
// signer's key before the start, and whether it would start the installer given the file's own
// SHA-256 and what the scenario's signature check answers, so that a test sees what would run; a
// literal that is never closed fails as PowerShell would.
//
// Scenario shape (what Get-AuthenticodeSignature answers for the installer; without the section,
// the file is not signed; "key_sha256" is the SHA-256 of the signer certificate's
// SubjectPublicKeyInfo, "certificate" the certificate file the PowerShell doubles hand out):
//   "signature": {"status": "Valid" | "NotSigned" | "HashMismatch" | ..., "signer": "Halvorn GmbH",
//                 "key_sha256": "<64 hex digits>", "certificate": "<path>"}

#include <optional>
#include <string>
#include <vector>

#include "files.h"
#include "output.h"
#include "powershell_scripts.h"
#include "ps_literal.h"
#include "scenario.h"
#include "sha256.h"

namespace {

struct Handoff {
    nlohmann::json values = nlohmann::json::object();
    bool unterminated = false;
};

std::size_t skip_blanks(std::string_view s, std::size_t pos) {
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
    return pos;
}

// `$name = '<literal>'` searched from `from`; the literal's value and where it ends.
std::optional<SingleQuoted> assignment(std::string_view script, std::string_view name,
                                       std::size_t from, bool& unterminated) {
    const std::string head = "$" + std::string(name);
    for (std::size_t at = script.find(head, from); at != std::string_view::npos;
         at = script.find(head, at + 1)) {
        std::size_t pos = skip_blanks(script, at + head.size());
        if (pos >= script.size() || script[pos] != '=') continue;
        pos = skip_blanks(script, pos + 1);
        if (!single_quote_length(script, pos)) continue;
        auto literal = read_single_quoted(script, pos);
        if (!literal) unterminated = true;
        return literal;
    }
    return std::nullopt;
}

struct Signature {
    std::string status = "NotSigned";
    std::string signer;  // the certificate's simple name; empty without a certificate
    std::string key_sha256;
};

Signature scenario_signature() {
    const nlohmann::json& section =
        text_section("signature", {"status", "signer", "key_sha256", "certificate"});
    Signature signature;
    if (section.is_null()) return signature;
    signature.status = section.value("status", signature.status);
    signature.signer = section.value("signer", "");
    signature.key_sha256 = section.value("key_sha256", "");
    return signature;
}

std::string lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

// `$keys = @('<literal>', ...)` from `from`: the literals, and where the list ends.
std::optional<std::pair<nlohmann::json, std::size_t>> key_list(std::string_view script,
                                                               std::size_t from,
                                                               bool& unterminated) {
    const std::string_view head = "$keys = @(";
    const std::size_t at = script.find(head, from);
    if (at == std::string_view::npos) return std::nullopt;
    nlohmann::json keys = nlohmann::json::array();
    std::size_t p = skip_blanks(script, at + head.size());
    while (single_quote_length(script, p)) {
        const auto literal = read_single_quoted(script, p);
        if (!literal) {
            unterminated = true;
            return std::nullopt;
        }
        keys.push_back(literal->value);
        p = skip_blanks(script, literal->end);
        if (p >= script.size() || script[p] != ',') break;
        p = skip_blanks(script, p + 1);
    }
    if (p >= script.size() || script[p] != ')') return std::nullopt;
    return std::make_pair(keys, p + 1);
}

Handoff read_handoff(std::string_view script) {
    Handoff h;
    // In the command's order: each literal is read whole before the next name is looked for, so
    // that a value holding "$setup = '" is never taken for the next assignment.
    std::size_t pos = 0;
    const auto read = [&](const char* name) {
        const auto literal = assignment(script, name, pos, h.unterminated);
        if (h.unterminated) return;
        if (!literal) {
            h.values[name] = nullptr;
            return;
        }
        h.values[name] = literal->value;
        pos = literal->end;
    };
    for (const char* name : {"exe", "setup", "publisher"}) {
        read(name);
        if (h.unterminated) return h;
    }
    if (const auto keys = key_list(script, pos, h.unterminated)) {
        h.values["keys"] = keys->first;
        pos = keys->second;
    } else {
        if (h.unterminated) return h;
        h.values["keys"] = nullptr;
    }
    read("sha256");
    if (h.unterminated) return h;
    const std::string_view rest = script.substr(pos);
    const std::size_t check = rest.find("Get-AuthenticodeSignature -LiteralPath $setup");
    const std::size_t start = rest.find("Start-Process -FilePath $setup");
    h.values["waits_for_exe"] =
        rest.find("[System.IO.File]::Open($exe, 'Open', 'ReadWrite', 'None')") !=
            std::string_view::npos &&
        rest.find("$sw.Elapsed.TotalSeconds -lt 30") != std::string_view::npos &&
        rest.find("Start-Sleep -Milliseconds 200") != std::string_view::npos;
    const auto before_start = [&](std::string_view text) {
        const std::size_t at = rest.find(text);
        return at != std::string_view::npos && start != std::string_view::npos && at < start;
    };
    h.values["checks_signature_before_start"] =
        check != std::string_view::npos && start != std::string_view::npos && check < start &&
        before_start("$sig.Status -eq 'Valid'") && before_start("-ceq $publisher");
    h.values["checks_key_before_start"] =
        before_start("$sig.SignerCertificate.RawData") && before_start("$keys -contains $key");
    h.values["checks_hash_before_start"] =
        before_start("Get-FileHash -LiteralPath $setup -Algorithm SHA256") &&
        before_start("$hash -eq $sha256");
    nlohmann::json arguments = nlohmann::json::array();
    const std::string_view list_head = "-ArgumentList";
    const std::size_t list = start == std::string_view::npos ? start : rest.find(list_head, start);
    if (list != std::string_view::npos) {
        std::size_t p = skip_blanks(rest, list + list_head.size());
        while (single_quote_length(rest, p)) {
            const auto literal = read_single_quoted(rest, p);
            if (!literal) break;
            arguments.push_back(literal->value);
            p = skip_blanks(rest, literal->end);
            if (p >= rest.size() || rest[p] != ',') break;
            p = skip_blanks(rest, p + 1);
        }
    }
    h.values["arguments"] = arguments;
    // As the command decides: the file's hash as named, a valid signature whose signer is the
    // publisher, in the same case, and a key of the list.
    const Signature signature = scenario_signature();
    bool key_listed = false;
    if (h.values["keys"].is_array()) {
        for (const auto& key : h.values["keys"]) {
            key_listed = key_listed || (!signature.key_sha256.empty() &&
                                        lower(key.get<std::string>()) == lower(signature.key_sha256));
        }
    }
    std::string contents;
    const bool hash_matches = h.values["setup"].is_string() && h.values["sha256"].is_string() &&
                              read_file(h.values["setup"].get<std::string>(), contents) &&
                              sha256_hex(contents) == lower(h.values["sha256"].get<std::string>());
    const bool accepted = signature.status == "Valid" && !signature.signer.empty() &&
                          h.values["publisher"].is_string() &&
                          signature.signer == h.values["publisher"].get<std::string>();
    h.values["starts"] = start != std::string_view::npos &&
                         (!h.values["checks_signature_before_start"].get<bool>() || accepted) &&
                         (!h.values["checks_key_before_start"].get<bool>() || key_listed) &&
                         (!h.values["checks_hash_before_start"].get<bool>() || hash_matches);
    return h;
}

}  // namespace

bool is_installer_handoff_script(std::string_view script) {
    return script.find("Get-AuthenticodeSignature") != std::string_view::npos &&
           script.find("/VERYSILENT") != std::string_view::npos;
}

nlohmann::json installer_handoff_values(std::string_view script) {
    return read_handoff(script).values;
}

std::uint32_t answer_installer_handoff(std::string_view script) {
    if (read_handoff(script).unterminated) {
        write_stderr("The string is missing the terminator: '.\r\n");
        return 1;
    }
    return 0;
}
