// pvxctl: the error catalogue (PVX_errors.h): `errors [ID]`.
#include <cctype>

#include "PVX_errors.h"
#include "cmd_common.h"
#include "os.h"

namespace pvxctl {
namespace {

// The cast to unsigned char is needed because toupper is undefined for negative values other than
// EOF, which a plain char can hold.
std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// An identifier by its name (with or without PVX_ERR_, any case) or its number.
bool FindError(const std::string& word, PVX_ERROR_ID* found) {
    const std::string name = Upper(word);
    int32_t number = -1;
    // The number is compared only if the whole test by ToInt succeeded, so the -1 set above cannot
    // match for a word that is a name.
    const bool numeric = ToInt(word, &number);
    for (int i = 0; i < PVX_ERROR_COUNT; ++i) {
        const PVX_ERROR_ID id = PVX_ErrorIdAt(i);
        const std::string full = PVX_ErrorName(id);
        if (full == name || full == "PVX_ERR_" + name || (numeric && number == id)) {
            *found = id;
            return true;
        }
    }
    return false;
}

// Converts the GBK text to UTF-8 for JSON, or to what the terminal shows for text output. If the
// conversion fails, the bytes are given in hex instead, so the text is not lost. An empty result
// means there is no such text.
std::string OriginalText(PVX_ERROR_ID id, bool json) {
    std::string text;
    const std::string gbk = PVX_ErrorTextGbk(id);
    if (gbk.empty()) return "";
    if (!(json ? os::GbkToUtf8(gbk, &text) : os::GbkToTerminal(gbk, &text))) text = HexBytes(gbk);
    return text;
}

Json ErrorJson(PVX_ERROR_ID id) {
    return Json()
        .Add("error_id", PVX_ErrorName(id))
        .Add("number", static_cast<int32_t>(id))
        .Add("raised_as", PVX_ErrorRaisedAs(id))
        .Add("text", OriginalText(id, true))
        .Add("text_en", PVX_ErrorTextEn(id))
        .Add("remedy", PVX_ErrorRemedy(id));
}

}  // namespace

// Collects the wanted identifiers first, all or one, and then prints them; the machine is not
// needed. JSON has the same list form in both cases, whereas text output gives details for one
// identifier and a table for several.
int CmdErrors(Session& s, const Args& a, bool) {
    if (a.pos.size() > 1) return Usage(s, a, "takes at most one identifier");
    std::vector<PVX_ERROR_ID> ids;
    if (a.pos.empty()) {
        // The loop runs over positions in the catalogue, and PVX_ErrorIdAt turns each into its
        // identifier, whose number may differ from the position.
        for (int i = 0; i < PVX_ERROR_COUNT; ++i) ids.push_back(PVX_ErrorIdAt(i));
    } else {
        PVX_ERROR_ID id = PVX_ERR_UNKNOWN;
        if (!FindError(a.pos[0], &id))
            return Usage(s, a, "no error '" + a.pos[0] + "' (`pvxctl errors` lists them)");
        ids.push_back(id);
    }
    auto& out = s.out();
    if (out.json()) {
        std::string list = "[";
        for (PVX_ERROR_ID id : ids) list += (list.size() > 1 ? "," : "") + ErrorJson(id).Str();
        out.Line(
            Json().Add("command", "errors").Add("ok", true).AddRaw("errors", list + "]").Str());
        return kExitOk;
    }
    if (ids.size() == 1) {
        const PVX_ERROR_ID id = ids[0];
        out.Line(
            Format("%s (%d), %s", PVX_ErrorName(id), static_cast<int>(id), PVX_ErrorRaisedAs(id)));
        const std::string text = OriginalText(id, false);
        // The line is left out when the catalogue has no original text for this identifier.
        if (!text.empty()) out.Line("  text     " + text);
        out.Line(std::string("  english  ") + PVX_ErrorTextEn(id));
        out.Line(std::string("  remedy   ") + PVX_ErrorRemedy(id));
        out.Line("  (docs/errors.md gives the causes and the first checks)");
        return kExitOk;
    }
    for (PVX_ERROR_ID id : ids) {
        out.Line(Format("%-34s %3d  %-16s %s", PVX_ErrorName(id), static_cast<int>(id),
                        PVX_ErrorRaisedAs(id), PVX_ErrorTextEn(id)));
    }
    out.Line(Format("errors: %d identifiers; `pvxctl errors ID` shows one with its remedy",
                    PVX_ERROR_COUNT));
    return kExitOk;
}

}  // namespace pvxctl
