/*
 * Turns scenario JSON into a Scenario, or into one error that says where the text went wrong and
 * what was expected there. LoadScenarioFile reads a file and passes its text to ParseScenario,
 * which checks the raw text, has the JSON library parse it, looks for repeated keys and then lets
 * Reader walk the document. Inside Reader a Place follows the path to the current value and Fields
 * refuses unknown keys; a failed check throws a Refusal that ParseScenario turns into an error
 * value. Steps are read in order through the StepKinds table, with a StepContext that carries what
 * earlier steps did.
 */
#include "ScenarioParser.h"

#include "ScenarioCosts.h"
#include "ScenarioImages.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <type_traits>
#include <variant>

namespace Emulator {

using Json = nlohmann::json;

namespace {

// Thrown inside the reader only; ParseScenario turns it into an error value.
struct Refusal {
    // Holds the place and the expectation but not the source; ParseScenario puts that in front
    // when it catches this.
    std::string message;
};

// One byte of a state record line is kept for the terminating NUL, which CopyLine relies on.
constexpr size_t StateLineLimit = SPLASH_LINE_SIZE - 1;
// Texts passed to a splash slot have a limit of their own, apart from the record's line size.
// MessageLine is given one or the other, depending on whether it reads the state record or a
// ShowMessages call.
constexpr size_t CallTextLimit = 1000;
constexpr size_t ConsoleTextLimit = 4096;
// 86,400,000 ms, the latest time a step's "at" may give.
constexpr uint64_t LongestBootMilliseconds = 24ull * 3600 * 1000;

// Gives the value as compact JSON for a refusal. A text of more than 40 characters is cut to its
// first 37 plus three dots, so 40 is the longest result. A string value keeps its quotes, which
// tells "5" from 5 in the message.
std::string Shown(Json const& value)
{
    std::string text = value.dump();
    if (text.size() > 40)
        text = text.substr(0, 37) + "...";
    return text;
}

// An empty list gives an empty string; Controller tests for that case itself to word its message
// differently.
std::string Join(std::vector<std::string> const& words)
{
    std::string text;
    for (size_t index = 0; index < words.size(); ++index)
        text += (index == 0 ? "" : ", ") + words[index];
    return text;
}

// Where a value sits in the scenario, for messages: "platform.state.title", or inside a
// step "step 4 (splash): field "lines[0].kind"".
class Place {
public:
    explicit Place(std::string path)
        : m_path(std::move(path))
    {
    }
    // Returns a new Place and leaves this one as it is, so one Place can serve for several
    // children. The step prefix is carried along. The dot is left out while the path is empty:
    // from the empty top place, "platform" gives "platform", and from there "hii" gives
    // "platform.hii".
    [[nodiscard]] Place Field(std::string_view name) const
    {
        return Place(m_step, m_path.empty() ? std::string(name) : m_path + "." + std::string(name));
    }
    [[nodiscard]] Place Index(size_t index) const { return Place(m_step, m_path + "[" + std::to_string(index) + "]"); }
    // The path starts empty, so a refusal about the step as a whole shows just the step. An empty
    // kind, used while the step's kind is not known, leaves out the brackets: index 3 then gives
    // "step 4".
    [[nodiscard]] static Place Step(size_t index, std::string const& kind)
    {
        // Counted from 1, as the terminal, the trace and the summary count steps.
        return Place("step " + std::to_string(index + 1) + (kind.empty() ? "" : " (" + kind + ")"), std::string());
    }
    [[nodiscard]] std::string Where() const
    {
        if (m_step.empty())
            return m_path;
        return m_path.empty() ? m_step : m_step + ": field \"" + m_path + "\"";
    }

    // Throws and is marked noreturn, so code after a failed check can rely on the check having
    // passed, and functions such as Colour and Slot may end in Expected without returning a value.
    [[noreturn]] void Refuse(std::string const& what) const { throw Refusal { Where() + ": " + what }; }
    [[noreturn]] void Expected(std::string const& expectation, Json const& got) const
    {
        Refuse("expected " + expectation + ", got " + Shown(got));
    }

private:
    Place(std::string step, std::string path)
        : m_path(std::move(path))
        , m_step(std::move(step))
    {
    }
    std::string m_path;
    std::string m_step;   // "step 4 (splash)" inside a step
};

// An object whose keys are all known; a misspelt key is refused rather than ignored.
class Fields {
public:
    Fields(Json const& value, Place place, std::initializer_list<char const*> known)
        : Fields(value, std::move(place), std::vector<std::string>(known.begin(), known.end()))
    {
    }
    Fields(Json const& value, Place place, std::vector<std::string> const& names)
        : m_value(value)
        , m_place(std::move(place))
    {
        // The object check has to come first: the loop below takes the items' keys for field
        // names, and an array's items would have their indexes as keys.
        if (!value.is_object())
            m_place.Expected("an object", value);
        for (auto const& [key, unused] : value.items()) {
            (void)unused;
            // The first unknown key ends the reading. The library's default object type keeps its
            // keys sorted, so which of two unknown keys is named follows their sort order and not
            // their order in the text.
            if (std::find(names.begin(), names.end(), key) == names.end())
                m_place.Refuse("unknown field \"" + key + "\"; expected one of: " + Join(names));
        }
    }

    [[nodiscard]] bool Has(char const* key) const { return m_value.contains(key); }
    // Gives null for an absent key, which lets a caller keep a default. A field written as null is
    // found, though, and yields a JSON null: ReadConOut and Logo give that a meaning, while
    // Boolean, Integer and Text refuse it.
    [[nodiscard]] Json const* Find(char const* key) const
    {
        auto found = m_value.find(key);
        return found == m_value.end() ? nullptr : &*found;
    }
    // The expectation is wording for the message and is not checked here, so the caller still has
    // to pass the result through Integer, Text or a similar check. The returned reference points
    // into the document.
    [[nodiscard]] Json const& Required(char const* key, std::string_view expectation) const
    {
        auto const* value = Find(key);
        if (value == nullptr)
            m_place.Refuse("missing field \"" + std::string(key) + "\"; expected " + std::string(expectation));
        return *value;
    }
    [[nodiscard]] Place At(char const* key) const { return m_place.Field(key); }
    [[nodiscard]] Place const& Where() const { return m_place; }

    // Forms of one value that exclude each other (a row colouring by name, by one colour or
    // by two): fields of two forms at once are refused, naming both, since one of them
    // would otherwise be dropped without a word.
    void OneFormOf(
        std::initializer_list<std::initializer_list<char const*>> forms, std::string const& expectation) const
    {
        // Walks the forms in order and remembers the first field present together with its form's
        // number. A further field is fine when its form has the same number, as with "top" and
        // "bottom", and refused otherwise. When ReadRows finds "solid" and "top" both given,
        // "solid" is met in form 1 and "top" in form 2, and the message names the two. No field at
        // all passes, so the caller has to check that some form is there.
        char const* first = nullptr;
        size_t firstForm = 0;
        size_t form = 0;
        for (auto const& fields : forms) {
            for (char const* key : fields) {
                if (!Has(key))
                    continue;
                if (first == nullptr) {
                    first = key;
                    firstForm = form;
                } else if (form != firstForm) {
                    m_place.Refuse("fields \"" + std::string(first) + "\" and \"" + key
                        + "\" cannot be given together; expected " + expectation);
                }
            }
            ++form;
        }
    }

private:
    // A reference into the parsed document, which has to outlive this object; ParseScenario holds
    // the document while Reader runs.
    Json const& m_value;
    Place m_place;
};

std::string Hex(uint64_t value)
{
    std::ostringstream text;
    text << "0x" << std::uppercase << std::hex << value;
    return text.str();
}

// Integers are JSON numbers or strings in decimal or 0x hexadecimal, since status codes
// and colours read best in hex. In the fields written in hex (codes, attributes, flags,
// colours) a string must say 0x: "03811010" is refused rather than read as decimal, which
// would silently report a different code than the one meant.
uint64_t Integer(Json const& value, Place const& place, uint64_t minimum, uint64_t maximum, bool hexRange = false)
{
    // Spelt out only for a refusal: a scenario of thousands of steps reads as many integers.
    auto const range = [&] {
        return hexRange ? "an integer from " + Hex(minimum) + " to " + Hex(maximum)
                        : "an integer from " + std::to_string(minimum) + " to " + std::to_string(maximum);
    };
    uint64_t number = 0;
    // The JSON library stores a whole number without a minus sign as unsigned and one with it as
    // signed, so the next branch sees the negative ones. A number with a fraction or an exponent,
    // or one too large for 64 bits, is held as a double and ends in the last branch: 5.0 is
    // refused where 5 is taken.
    if (value.is_number_unsigned()) {
        number = value.get<uint64_t>();
    } else if (value.is_number_integer()) {
        place.Expected(range(), value);   // negative
    } else if (value.is_string()) {
        auto const& text = value.get_ref<std::string const&>();
        // More than two characters are asked for, so a bare "0x" counts as decimal; the parse then
        // stops at the "x" and the string is refused.
        bool const hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
        char const* first = text.data() + (hex ? 2 : 0);
        char const* last = text.data() + text.size();
        // from_chars takes no leading space, plus sign or 0x prefix, and for an unsigned type no
        // minus either, which is why the prefix is skipped by hand. It stops at the first
        // character that is not a digit, so comparing end with last is what refuses "12ms". A
        // value beyond 64 bits comes back as an error code.
        auto [end, error] = std::from_chars(first, last, number, hex ? 16 : 10);
        auto const forms = hexRange ? " (a number, or a string in hex that starts with 0x)"
                                    : " (a number, or a string in decimal or 0x hex)";
        if (text.empty() || (hexRange && !hex) || error != std::errc {} || end != last)
            place.Expected(range() + forms, value);
    } else {
        place.Expected(range(), value);
    }
    // This range check serves numbers and strings alike, and the callers' narrowing casts depend
    // on it, for example 0 to 255 before a cast to uint8_t.
    if (number < minimum || number > maximum)
        place.Expected(range(), value);
    return number;
}

bool Boolean(Json const& value, Place const& place)
{
    if (!value.is_boolean())
        place.Expected("true or false", value);
    return value.get<bool>();
}

std::string Text(Json const& value, Place const& place, size_t limit)
{
    if (!value.is_string())
        place.Expected("a string", value);
    auto const& text = value.get_ref<std::string const&>();
    for (unsigned char character : text) {
        if (character >= 0x80)
            place.Refuse("expected ASCII text (the driver's lines are CHAR8), got a byte " + Hex(character));
    }
    if (text.size() > limit)
        place.Refuse("expected at most " + std::to_string(limit) + " characters, got " + std::to_string(text.size()));
    return text;
}

// A string of seven characters that starts with "#" is read as six hex digits: "#2A6FB0" gives
// 0x2A6FB0. One that does not parse whole, such as "#12345G", falls through to Integer, which
// refuses it for its missing 0x. Other strings need the 0x, and plain numbers are taken up to
// 0xFFFFFF, so the top byte of the result is zero.
uint32_t Colour(Json const& value, Place const& place)
{
    if (value.is_string()) {
        auto const& text = value.get_ref<std::string const&>();
        if (text.size() == 7 && text[0] == '#') {
            uint32_t colour = 0;
            auto [end, error] = std::from_chars(text.data() + 1, text.data() + 7, colour, 16);
            if (error == std::errc {} && end == text.data() + 7)
                return colour;
        }
    }
    if (value.is_string() || value.is_number())
        return static_cast<uint32_t>(Integer(value, place, 0, 0xFFFFFF, true));
    place.Expected("a colour \"#RRGGBB\" or an integer 0x000000 to 0xFFFFFF", value);
}

// A string that is no known name fails both tests and reaches the refusal, whose choices are built
// from the same table. An unsigned number is returned as it stands, so a scenario can also give a
// status that has no name here.
EFI_STATUS Status(Json const& value, Place const& place)
{
    static std::map<std::string, EFI_STATUS> const names {
        { "success", EFI_SUCCESS },
        { "not-found", EFI_NOT_FOUND },
        { "not-ready", EFI_NOT_READY },
        { "unsupported", EFI_UNSUPPORTED },
        { "device-error", EFI_DEVICE_ERROR },
        { "out-of-resources", EFI_OUT_OF_RESOURCES },
        { "invalid-parameter", EFI_INVALID_PARAMETER },
    };
    if (value.is_string()) {
        auto found = names.find(value.get<std::string>());
        if (found != names.end())
            return found->second;
    }
    if (value.is_number_unsigned())
        return value.get<uint64_t>();
    std::vector<std::string> choices;
    for (auto const& [name, status] : names)
        choices.push_back("\"" + name + "\"");
    place.Expected("a status (" + Join(choices) + ", or a number)", value);
}

// The field has to be an array of SPLASH_LINE_SIZE bytes. Clearing it first removes the rest of a
// longer earlier text, and copying at most StateLineLimit bytes leaves the last byte zero, so the
// line ends in a NUL. An empty text clears the line.
void CopyLine(CHAR8* field, std::string const& text)
{
    std::memset(field, 0, SPLASH_LINE_SIZE);
    std::memcpy(field, text.data(), std::min(text.size(), StateLineLimit));
}

// The size is that of the picture to be placed, and the limits keep the whole of it on the screen:
// 71 by 72 pixels allow columns 0 to 953 and rows 0 to 696. Width and height must not exceed the
// screen, since the unsigned subtraction would wrap.
LogoPosition Position(Json const& value, Place const& place, uint32_t width, uint32_t height)
{
    if (!value.is_array() || value.size() != 2)
        place.Expected("a position [column, row]", value);
    LogoPosition position;
    position.column = static_cast<uint16_t>(Integer(value[0], place.Index(0), 0, SPLASH_SCREEN_WIDTH - width));
    position.row = static_cast<uint16_t>(Integer(value[1], place.Index(1), 0, SPLASH_SCREEN_HEIGHT - height));
    return position;
}

struct Reader {
    std::filesystem::path baseDirectory;

    // ---- platform ---------------------------------------------------------------------

    void ReadRows(Json const& value, Place const& place, EarlyVideoSplashState& state) const
    {
        // Starts as zeros, which is black. The branches below fill it and the copy at the end
        // writes it to the state; a refusal throws before that copy, so the record's rows change
        // as a whole or not at all.
        RowColours rows {};
        if (value.is_string()) {
            auto named = NamedGradient(value.get<std::string>());
            if (!named)
                place.Expected("a gradient name (" + Join(GradientNames()) + ")", value);
            rows = *named;
        } else {
            Fields fields(value, place, { "gradient", "solid", "top", "bottom", "colours" });
            fields.OneFormOf({ { "gradient" }, { "solid" }, { "top", "bottom" }, { "colours" } },
                "one of \"gradient\", \"solid\", \"top\" and \"bottom\", or \"colours\"");
            if (auto const* name = fields.Find("gradient")) {
                ReadRows(*name, fields.At("gradient"), state);
                // The inner call has already written the state's rows. Going on would copy the
                // local rows, still zeros, over them.
                return;
            }
            if (auto const* solid = fields.Find("solid")) {
                rows.fill(Colour(*solid, fields.At("solid")));
            } else if (fields.Has("top") || fields.Has("bottom")) {
                uint32_t const top = Colour(fields.Required("top", "a colour"), fields.At("top"));
                uint32_t const bottom = Colour(fields.Required("bottom", "a colour"), fields.At("bottom"));
                // Each channel runs in a straight line from top to bottom. Dividing by 767, the
                // last row's number, makes row 0 exactly the top colour and row 767 exactly the
                // bottom one. The arithmetic is signed because a channel may fall: from 255 to 0,
                // row 383 gives 255 + (-255 * 383) / 767 = 255 - 127 = 128. Multiplying before
                // dividing keeps the division from rounding the slope away.
                for (unsigned row = 0; row < SPLASH_SCREEN_HEIGHT; ++row) {
                    uint32_t colour = 0;
                    for (unsigned shift : { 16u, 8u, 0u }) {
                        int const from = static_cast<int>((top >> shift) & 0xFF);
                        int const to = static_cast<int>((bottom >> shift) & 0xFF);
                        colour |= static_cast<uint32_t>(from + (to - from) * static_cast<int>(row) / 767) << shift;
                    }
                    rows[row] = colour;
                }
            } else {
                // Reached when none of the other forms is given, so an empty object is refused
                // here, with a message that names those forms too.
                auto const& colours = fields.Required(
                    "colours", "768 row colours, or \"gradient\", \"solid\" or \"top\" and \"bottom\"");
                auto const at = fields.At("colours");
                if (!colours.is_array() || colours.size() != SPLASH_SCREEN_HEIGHT)
                    at.Expected("an array of 768 colours, one per screen row", colours);
                for (size_t row = 0; row < SPLASH_SCREEN_HEIGHT; ++row)
                    rows[row] = Colour(colours[row], at.Index(row));
            }
        }
        std::copy(rows.begin(), rows.end(), state.RowBackground);
    }

    void ReadState(Json const& value, Place const& place, EarlyVideoSplashState& state) const
    {
        // Fields that are absent leave the state as the caller passed it, so a scenario gives just
        // what differs from the default record.
        Fields fields(value, place,
            { "splashActive", "title", "subtitle", "bmcIp", "info", "notice", "update", "tag", "messages", "progress",
                "rows", "showEnergyStar" });
        if (auto const* active = fields.Find("splashActive")) {
            state.SplashActive = active->is_boolean()
                ? (active->get<bool>() ? 1 : 0)
                : static_cast<uint8_t>(Integer(*active, fields.At("splashActive"), 0, 255));
        }
        struct Line {
            char const* key;
            CHAR8* field;
        };
        Line const lines[] = {
            { "title", state.TitleLine },
            { "subtitle", state.SubtitleLine },
            { "bmcIp", state.BmcIpLine },
            { "info", state.InfoLine },
            { "notice", state.NoticeLine },
            { "update", state.UpdateLine },
            { "tag", state.TagLine },
        };
        for (auto const& line : lines) {
            if (auto const* text = fields.Find(line.key))
                CopyLine(line.field, Text(*text, fields.At(line.key), StateLineLimit));
        }
        if (auto const* messages = fields.Find("messages")) {
            auto const at = fields.At("messages");
            if (!messages->is_array() || messages->size() > SPLASH_MESSAGE_LINES)
                at.Expected("an array of at most 5 message lines", *messages);
            // A list that is given replaces the five lines as a whole: a slot is cleared first and
            // then filled if the list reaches it. Two messages fill slots 0 and 1 and leave slots
            // 2 to 4 empty, whatever the record held there before.
            for (size_t index = 0; index < SPLASH_MESSAGE_LINES; ++index) {
                state.MessageKind[index] = SPLASH_MESSAGE_EMPTY;
                CopyLine(state.MessageText[index], "");
                if (index >= messages->size())
                    continue;
                auto [kind, text] = MessageLine((*messages)[index], at.Index(index), StateLineLimit);
                state.MessageKind[index] = kind;
                CopyLine(state.MessageText[index], text);
            }
        }
        if (auto const* progress = fields.Find("progress")) {
            Fields line(*progress, fields.At("progress"), { "text", "value" });
            if (auto const* text = line.Find("text"))
                CopyLine(state.ProgressText, Text(*text, line.At("text"), StateLineLimit));
            if (auto const* number = line.Find("value"))
                state.ProgressValue = static_cast<uint8_t>(Integer(*number, line.At("value"), 0, SPLASH_PROGRESS_FULL));
        }
        if (auto const* rows = fields.Find("rows"))
            ReadRows(*rows, fields.At("rows"), state);
        if (auto const* energyStar = fields.Find("showEnergyStar"))
            state.ShowEnergyStar = Boolean(*energyStar, fields.At("showEnergyStar")) ? 1 : 0;
    }

    // Serves both the state record and the ShowMessages slot, which differ in the length limit the
    // caller passes. The kind is required and may be a name or a number from 0 to 3; the text may
    // be left out and is then empty.
    static std::pair<uint8_t, std::string> MessageLine(Json const& value, Place const& place, size_t limit)
    {
        Fields line(value, place, { "kind", "text" });
        auto const kindValue = line.Required("kind", "a message kind");
        uint8_t kind = 0;
        static std::map<std::string, uint8_t> const kinds {
            { "empty", SPLASH_MESSAGE_EMPTY },
            { "grey", SPLASH_MESSAGE_GREY },
            { "white", SPLASH_MESSAGE_WHITE },
            { "highlighted", SPLASH_MESSAGE_HIGHLIGHTED },
        };
        if (kindValue.is_string() && kinds.contains(kindValue.get<std::string>()))
            kind = kinds.at(kindValue.get<std::string>());
        else if (kindValue.is_number_unsigned() && kindValue.get<uint64_t>() <= 3)
            kind = static_cast<uint8_t>(kindValue.get<uint64_t>());
        else
            line.At("kind").Expected(
                "a message kind (\"empty\", \"grey\", \"white\", \"highlighted\" or 0 to 3)", kindValue);
        std::string text;
        if (auto const* body = line.Find("text"))
            text = Text(*body, line.At("text"), limit);
        return { kind, text };
    }

    std::vector<uint32_t> Logo(Json const& value, Place const& place) const
    {
        // An explicit null gives an empty image, so the provider ends up without a logo. Leaving
        // the field out is different: ReadLogoProvider then does not call this function and the
        // default stays.
        if (value.is_null())
            return {};
        Fields fields(value, place, { "png", "width", "height", "fill", "border" });
        fields.OneFormOf({ { "png" }, { "width", "height", "fill", "border" } },
            "a logo of \"png\" (a picture file) or of \"width\", \"height\", \"fill\" and \"border\" (a plain block)");
        if (auto const* file = fields.Find("png")) {
            auto const name = Text(*file, fields.At("png"), 4096);
            // Relative names start from baseDirectory, so a scenario file can be moved together
            // with its pictures.
            auto const path
                = std::filesystem::path(name).is_absolute() ? std::filesystem::path(name) : baseDirectory / name;
            // The logo reader's error says why but leaves out the path, so the refusal adds the
            // name as written and the path it led to.
            auto logo = RunLengthLogoFromPng(path);
            if (logo.IsError())
                fields.At("png").Refuse(
                    "cannot use \"" + name + "\" (" + path.string() + "): " + logo.GetError().Message);
            return logo.ReleaseValue();
        }
        auto const width
            = static_cast<uint32_t>(Integer(fields.Required("width", "a width, or \"png\" with a picture file"),
                fields.At("width"), 1, SPLASH_SCREEN_WIDTH));
        auto const height = static_cast<uint32_t>(
            Integer(fields.Required("height", "a height"), fields.At("height"), 1, SPLASH_SCREEN_HEIGHT));
        uint32_t const fill = fields.Has("fill") ? Colour(*fields.Find("fill"), fields.At("fill")) : 0x2A6FB0;
        uint32_t const border = fields.Has("border") ? Colour(*fields.Find("border"), fields.At("border")) : 0xFFFFFF;
        return RunLengthBlockLogo(width, height, fill, border);
    }

    // An absent provider has nothing else to say: its other fields would be dropped.
    static bool Present(Fields const& fields, std::initializer_list<char const*> others)
    {
        // A missing field or an explicit true means present. With false, the listed other fields
        // are looked for and the first one found is refused. The list may name fields a provider
        // does not have: ReadLogoProvider passes one list for both logo providers, and for
        // "platformLogo" the extra names were already refused as unknown.
        auto const* present = fields.Find("present");
        if (present == nullptr || Boolean(*present, fields.At("present")))
            return true;
        for (char const* other : others) {
            if (fields.Has(other))
                fields.Where().Refuse("fields \"present\": false and \"" + std::string(other)
                    + "\" cannot be given together; expected an absent provider to have no other fields");
        }
        return false;
    }

    void ReadLogoProvider(Fields const& fields, LogoProviderOptions& provider) const
    {
        provider.Present = Present(fields, { "status", "logo", "position", "optionsStatus", "energyStar", "flags" });
        if (auto const* status = fields.Find("status"))
            provider.Status = Status(*status, fields.At("status"));
        // The logo has to be read before the position, whose limits come from the image's first
        // two words, width and height. A logo of 200 by 100 may start at columns 0 to 824 and rows
        // 0 to 668. An empty one counts as 1 by 1, so the position then just has to be on the
        // screen.
        if (auto const* logo = fields.Find("logo"))
            provider.Logo = Logo(*logo, fields.At("logo"));
        if (auto const* position = fields.Find("position")) {
            // A logo it gives must fit where it puts it; the decoder does not clip.
            uint32_t const width = provider.Logo.empty() ? 1 : provider.Logo[0];
            uint32_t const height = provider.Logo.empty() ? 1 : provider.Logo[1];
            provider.Position = Position(*position, fields.At("position"), width, height);
        }
    }

    void ReadProviders(Json const& value, Place const& place, PlatformDescription& platform) const
    {
        Fields fields(value, place, { "personalityModule", "platformLogo", "settings", "headerText" });
        auto& providers = platform.server.Providers;
        if (auto const* module = fields.Find("personalityModule")) {
            Fields provider(*module, fields.At("personalityModule"),
                { "present", "status", "logo", "position", "optionsStatus", "energyStar", "flags" });
            ReadLogoProvider(provider, providers.PersonalityModule);
            auto& options = providers.PersonalityModule;
            if (auto const* status = provider.Find("optionsStatus"))
                options.OptionsStatus = Status(*status, provider.At("optionsStatus"));
            if (auto const* energyStar = provider.Find("energyStar")) {
                auto const at = Position(*energyStar, provider.At("energyStar"), 71, 72);
                options.EnergyStarX = at.column;
                options.EnergyStarY = at.row;
            }
            if (auto const* flags = provider.Find("flags"))
                options.Flags = static_cast<uint16_t>(Integer(*flags, provider.At("flags"), 0, 0xFFFF, true));
        }
        if (auto const* logo = fields.Find("platformLogo")) {
            Fields provider(*logo, fields.At("platformLogo"), { "present", "status", "logo", "position" });
            ReadLogoProvider(provider, providers.PlatformLogo);
        }
        if (auto const* settings = fields.Find("settings")) {
            Fields provider(*settings, fields.At("settings"), { "present", "status", "energyStarDisplay" });
            auto& options = providers.Settings;
            options.Present = Present(provider, { "status", "energyStarDisplay" });
            if (auto const* status = provider.Find("status"))
                options.Status = Status(*status, provider.At("status"));
            if (auto const* display = provider.Find("energyStarDisplay")) {
                auto const text = Text(*display, provider.At("energyStarDisplay"), 64);
                // Widening byte by byte gives correct UTF-16 because Text has refused bytes from
                // 0x80 up, and ASCII characters have the same codes in both.
                options.Values[u"EnergyStarDisplay"] = Ucs2SettingValue(std::u16string(text.begin(), text.end()));
            }
        }
        if (auto const* header = fields.Find("headerText")) {
            Fields provider(*header, fields.At("headerText"), { "present", "line" });
            platform.headerText.present = Present(provider, { "line" });
            if (auto const* line = provider.Find("line"))
                platform.headerText.line = Text(*line, provider.At("line"), StateLineLimit);
        }
    }

    static void ReadConOut(Json const& value, Place const& place, ConsoleDescription& console)
    {
        // The default list of a display and a serial terminal is dropped as soon as the field is
        // given. Null then marks the variable absent, the "malformed" object sets its kind and
        // adds no instances, and a list adds its own. An empty list differs from null: ConOut
        // stays present, with no instances.
        console.conOut.clear();
        if (value.is_null()) {
            console.conOutPresent = false;
            return;
        }
        static std::map<std::string, MalformedConOut> const malformed {
            { "truncated-node", MalformedConOut::TruncatedNode },
            { "truncated-header", MalformedConOut::TruncatedHeader },
            { "short-node", MalformedConOut::ShortNode },
            { "zero-length-node", MalformedConOut::ZeroLengthNode },
            { "no-end-node", MalformedConOut::NoEndNode },
        };
        if (value.is_object()) {
            Fields fields(value, place, { "malformed" });
            auto const& kind = fields.Required("malformed", "a malformed ConOut kind");
            if (!kind.is_string() || !malformed.contains(kind.get<std::string>())) {
                std::vector<std::string> names;
                for (auto const& [name, unused] : malformed)
                    names.push_back("\"" + name + "\"");
                fields.At("malformed").Expected("one of " + Join(names), kind);
            }
            console.malformed = malformed.at(kind.get<std::string>());
            return;
        }
        if (!value.is_array())
            place.Expected("a list of ConOut instances, null for no ConOut, or {\"malformed\": kind}", value);
        static std::map<std::string, ConOutInstance::Kind> const kinds {
            { "serial", ConOutInstance::Kind::Serial },
            { "graphics", ConOutInstance::Kind::Graphics },
            { "uart-first", ConOutInstance::Kind::UartFirst },
        };
        auto kindOf = [&](Json const& name, Place const& at) {
            if (!name.is_string() || !kinds.contains(name.get<std::string>()))
                at.Expected("an instance kind (\"serial\", \"graphics\" or \"uart-first\")", name);
            return kinds.at(name.get<std::string>());
        };
        for (size_t index = 0; index < value.size(); ++index) {
            auto const at = place.Index(index);
            ConOutInstance instance;
            // A bare string sets the kind and keeps the defaults for the device number and the
            // terminal; the object form can change those.
            if (value[index].is_string()) {
                instance.kind = kindOf(value[index], at);
            } else {
                Fields fields(value[index], at, { "kind", "pciDevice", "terminal" });
                instance.kind = kindOf(fields.Required("kind", "an instance kind"), fields.At("kind"));
                if (auto const* device = fields.Find("pciDevice"))
                    instance.pciDevice = static_cast<uint8_t>(Integer(*device, fields.At("pciDevice"), 0, 31));
                if (auto const* terminal = fields.Find("terminal"))
                    instance.terminal = Boolean(*terminal, fields.At("terminal"));
            }
            console.conOut.push_back(instance);
        }
    }

    static GopModeDescription Mode(Json const& value, Place const& place)
    {
        GopModeDescription mode;
        if (value.is_string()) {
            auto const& text = value.get_ref<std::string const&>();
            // Splits at the first "x" and needs both halves read to their ends. In "1024x768" the
            // width is characters 0 to 3 and the height 5 to 7. "1024x768x32" is refused because
            // the height stops at the second "x", and "x768" because its width is empty.
            auto const cross = text.find('x');
            uint32_t width = 0;
            uint32_t height = 0;
            bool good = cross != std::string::npos;
            if (good) {
                auto [widthEnd, widthError] = std::from_chars(text.data(), text.data() + cross, width);
                auto [heightEnd, heightError]
                    = std::from_chars(text.data() + cross + 1, text.data() + text.size(), height);
                good = widthError == std::errc {} && heightError == std::errc {} && widthEnd == text.data() + cross
                    && heightEnd == text.data() + text.size();
            }
            if (!good || width < 1 || width > 4096 || height < 1 || height > 4096)
                place.Expected("a mode \"WIDTHxHEIGHT\" (1 to 4096 each)", value);
            mode.width = width;
            mode.height = height;
            return mode;
        }
        Fields fields(value, place, { "width", "height" });
        mode.width = static_cast<uint32_t>(Integer(fields.Required("width", "a width"), fields.At("width"), 1, 4096));
        mode.height
            = static_cast<uint32_t>(Integer(fields.Required("height", "a height"), fields.At("height"), 1, 4096));
        return mode;
    }

    static void ReadGop(Json const& value, Place const& place, std::vector<GopControllerDescription>& controllers)
    {
        if (!value.is_array())
            place.Expected("a list of GOP controllers", value);
        for (size_t index = 0; index < value.size(); ++index) {
            Fields fields(
                value[index], place.Index(index), { "name", "modes", "initialMode", "devicePath", "protocol" });
            GopControllerDescription controller;
            controller.name = Text(fields.Required("name", "a controller name"), fields.At("name"), 64);
            if (controller.name.empty())
                fields.At("name").Refuse("expected a non-empty name");
            // Steps refer to a controller by name and Controller takes the first match, so a
            // second one of the same name could not be reached. The list holds the controllers
            // read so far, which makes the later of two the one refused.
            for (auto const& other : controllers) {
                if (other.name == controller.name)
                    fields.At("name").Refuse(
                        "a second controller named \"" + controller.name + "\"; names must differ");
            }
            // The modes are read before "initialMode", which is an index into them: with three
            // modes it may be 0 to 2. The list is known not to be empty by then, so size() - 1
            // does not wrap.
            auto const& modes = fields.Required("modes", "a list of modes such as [\"1024x768\", \"800x600\"]");
            if (!modes.is_array() || modes.empty() || modes.size() > 64)
                fields.At("modes").Expected("a list of 1 to 64 modes", modes);
            for (size_t mode = 0; mode < modes.size(); ++mode)
                controller.modes.push_back(Mode(modes[mode], fields.At("modes").Index(mode)));
            if (auto const* initial = fields.Find("initialMode"))
                controller.initialMode = static_cast<uint32_t>(
                    Integer(*initial, fields.At("initialMode"), 0, controller.modes.size() - 1));
            if (auto const* path = fields.Find("devicePath"))
                controller.devicePath = Boolean(*path, fields.At("devicePath"));
            if (auto const* protocol = fields.Find("protocol")) {
                if (*protocol == "gop")
                    controller.uga = false;
                else if (*protocol == "uga")
                    controller.uga = true;
                else
                    fields.At("protocol").Expected("\"gop\" or \"uga\"", *protocol);
            }
            controllers.push_back(std::move(controller));
        }
    }

    PlatformDescription ReadPlatform(Json const* value, Place const& place) const
    {
        PlatformDescription platform;
        // Set before the test for an absent platform, so a scenario without one gets the initial
        // painting too; "paintInitialSplash" can turn it off.
        platform.server.PaintInitialSplash = true;
        if (value == nullptr)
            return platform;
        Fields fields(*value, place,
            { "backEnd", "paintInitialSplash", "videoPresent", "state", "pcds", "providers", "conOut", "hii", "gop" });
        if (auto const* backEnd = fields.Find("backEnd")) {
            // Comparing a JSON value with a text literal is false for a value that is not a
            // string, so a number ends in the refusal without a type check of its own.
            if (*backEnd == "linear")
                platform.server.Banked = false;
            else if (*backEnd == "banked")
                platform.server.Banked = true;
            else
                fields.At("backEnd").Expected("\"linear\" or \"banked\"", *backEnd);
        }
        if (auto const* paint = fields.Find("paintInitialSplash"))
            platform.server.PaintInitialSplash = Boolean(*paint, fields.At("paintInitialSplash"));
        if (auto const* video = fields.Find("videoPresent"))
            platform.server.VideoFunctionPresent = Boolean(*video, fields.At("videoPresent"));
        if (auto const* state = fields.Find("state"))
            ReadState(*state, fields.At("state"), platform.server.State);
        if (auto const* pcds = fields.Find("pcds")) {
            Fields pcd(*pcds, fields.At("pcds"), { "updateMode", "biosUpdateWording", "bmcSupportLevel" });
            if (auto const* update = pcd.Find("updateMode"))
                platform.server.UpdateMode = Boolean(*update, pcd.At("updateMode"));
            if (auto const* wording = pcd.Find("biosUpdateWording"))
                platform.server.BiosUpdateWording = Boolean(*wording, pcd.At("biosUpdateWording"));
            if (auto const* level = pcd.Find("bmcSupportLevel"))
                platform.server.BmcSupportLevel
                    = static_cast<uint8_t>(Integer(*level, pcd.At("bmcSupportLevel"), 0, 255));
        }
        if (auto const* providers = fields.Find("providers"))
            ReadProviders(*providers, fields.At("providers"), platform);
        if (auto const* conOut = fields.Find("conOut"))
            ReadConOut(*conOut, fields.At("conOut"), platform.console);
        if (auto const* hii = fields.Find("hii"))
            platform.hiiPresent = Boolean(*hii, fields.At("hii"));
        if (auto const* gop = fields.Find("gop"))
            ReadGop(*gop, fields.At("gop"), platform.gopControllers);
        return platform;
    }

    static UnitCosts ReadCosts(Json const* value, Place const& place)
    {
        // Starts from the default unit costs, so a scenario names just the ones it changes.
        UnitCosts costs;
        if (value == nullptr)
            return costs;
        if (!value->is_object())
            place.Expected("an object of unit costs", *value);
        // The rules and their words are --cost's too.
        for (auto const& [key, cost] : value->items()) {
            auto const at = place.Field(key);
            // An unknown name is refused before its value is looked at; SetUnitCost then judges
            // the number. Its answer is empty on success and otherwise the expectation in words,
            // which Expected completes with the value that was given.
            if (!UnitCostValue(costs, key))
                place.Refuse(UnknownUnitCost(key));
            if (!cost.is_number())
                at.Expected(UnitCostRule(key), cost);
            if (auto const refused = SetUnitCost(costs, key, cost.get<double>()))
                at.Expected(*refused, cost);
        }
        return costs;
    }

    // ---- steps ------------------------------------------------------------------------

    static SplashSlot Slot(Json const& value, Place const& place)
    {
        // A name is compared with SplashSlotName for the numbers 0 to 10, so the accepted
        // spellings are exactly the ones that function gives, with case counting. What matches
        // nothing reaches the refusal, which lists the names from the same function.
        if (value.is_string()) {
            for (unsigned slot = 0; slot < SplashSlotCount; ++slot) {
                if (value.get<std::string>() == SplashSlotName(static_cast<SplashSlot>(slot)))
                    return static_cast<SplashSlot>(slot);
            }
        } else if (value.is_number_unsigned() && value.get<uint64_t>() < SplashSlotCount) {
            return static_cast<SplashSlot>(value.get<uint64_t>());
        }
        std::vector<std::string> names;
        for (unsigned slot = 0; slot < SplashSlotCount; ++slot)
            names.push_back(SplashSlotName(static_cast<SplashSlot>(slot)));
        place.Expected("a slot number 0 to 10 or its name (" + Join(names) + ")", value);
    }

    // Keeps the byte as given: a call can pass 2 to 255 besides true and false, which become 1 and
    // 0.
    static uint8_t Active(Json const& value, Place const& place)
    {
        if (value.is_boolean())
            return value.get<bool>() ? 1 : 0;
        return static_cast<uint8_t>(Integer(value, place, 0, 255));
    }

    static SplashCallStep SplashCall(Json const& value, Place const& place, SplashSlot slot)
    {
        // Step has already checked the object against the fields of the whole "splash" kind; the
        // narrower Fields built below refuses one that belongs to another slot. A "heading" on
        // SetBmcIpLine passes the first check and fails this one. A new argument therefore has to
        // be named both here and in StepKinds.
        SplashCallStep call;
        call.slot = slot;
        // Each slot takes exactly its own arguments.
        switch (slot) {
        case SplashSlot::SetSplashActive: {
            Fields fields(value, place, { "at", "step", "note", "slot", "active" });
            call.active = Active(fields.Required("active", "true, false or 0 to 255"), fields.At("active"));
            break;
        }
        case SplashSlot::IsSplashActive:
        case SplashSlot::ClearProgress: {
            // Built for its check alone: these two slots take no arguments, so a "text" given to
            // them is refused.
            Fields fields(value, place, { "at", "step", "note", "slot" });
            break;
        }
        case SplashSlot::ShowMessages: {
            Fields fields(value, place, { "at", "step", "note", "slot", "lines" });
            auto const& lines = fields.Required("lines", "a list of at most 5 lines {\"kind\", \"text\"}");
            auto const at = fields.At("lines");
            if (!lines.is_array() || lines.size() > SPLASH_MESSAGE_LINES)
                at.Expected("a list of at most 5 lines {\"kind\", \"text\"}", lines);
            // Lines beyond the list keep kind 0 and an empty text, the defaults of SplashCallStep,
            // so the call carries five lines whatever the list's length.
            for (size_t index = 0; index < lines.size(); ++index) {
                auto [kind, text] = MessageLine(lines[index], at.Index(index), CallTextLimit);
                call.kinds[index] = kind;
                call.texts[index] = text;
            }
            break;
        }
        case SplashSlot::ShowMessageBox: {
            Fields fields(value, place, { "at", "step", "note", "slot", "heading", "body" });
            call.heading = Text(fields.Required("heading", "the box's heading"), fields.At("heading"), CallTextLimit);
            call.body = Text(fields.Required("body", "the box's text"), fields.At("body"), CallTextLimit);
            break;
        }
        // Slots 2, 3, 6, 7, 8 and 10, which take a single text. A slot added to the enumeration
        // lands here too unless it gets a case.
        default: {
            Fields fields(value, place, { "at", "step", "note", "slot", "text" });
            call.text = Text(fields.Required("text", "the text for the slot"), fields.At("text"), CallTextLimit);
            break;
        }
        }
        return call;
    }

    struct StepContext {
        // Refers to the list inside the scenario being built, so that list must not be moved or
        // changed while steps are read.
        std::vector<GopControllerDescription> const& controllers;
        std::vector<std::optional<size_t>> addedAt;   // per controller: the step that added it
        // Names used so far. A second screenshot of the same name would go to the same file, so
        // ReadScreenshot refuses it.
        std::set<std::string> screenshots;
        std::optional<size_t> hiiInstalledAt;   // the step that installed HII; none while it is absent
        bool hiiPresent { false };
    };

    static size_t Controller(Fields const& fields, StepContext const& context)
    {
        // Turns a name into the index that AddGopStep and ConnectGopStep store. The index stays
        // valid because the list of controllers is complete before the first step is read. For an
        // unknown name the message lists the declared ones or says that there are none.
        auto const name = Text(
            fields.Required("controller", "the name of a controller in platform.gop"), fields.At("controller"), 64);
        for (size_t index = 0; index < context.controllers.size(); ++index) {
            if (context.controllers[index].name == name)
                return index;
        }
        std::vector<std::string> names;
        for (auto const& controller : context.controllers)
            names.push_back("\"" + controller.name + "\"");
        fields.At("controller")
            .Refuse("no controller \"" + name + "\" in platform.gop"
                + (names.empty() ? std::string("; the platform declares none") : "; it declares " + Join(names)));
    }

    // What a step's reader is handed: the step object with its fields checked, its place
    // for messages, and what the earlier steps did, which later ones are checked against.
    struct StepReading {
        // The references point at Step's arguments and locals, so a reader may use them during its
        // call but must not keep them.
        Json const& value;
        Fields const& fields;
        Place const& place;
        size_t index;
        StepContext& context;
    };

    static StepAction ReadStatusCode(StepReading const& step)
    {
        auto const& fields = step.fields;
        StatusCodeStep code;
        code.value = static_cast<uint32_t>(Integer(
            fields.Required("code", "a status code such as \"0x03811010\""), fields.At("code"), 0, 0xFFFFFFFF, true));
        // Without a type the step keeps 1, a progress code. The names give 1, 2 and 3; another
        // string has to be hex with 0x, so the string "2" is refused while the number 2 is
        // accepted.
        if (auto const* type = fields.Find("type")) {
            static std::map<std::string, uint32_t> const types { { "progress", 1 }, { "error", 2 }, { "debug", 3 } };
            if (type->is_string() && types.contains(type->get<std::string>()))
                code.codeType = types.at(type->get<std::string>());
            else if (type->is_string() || type->is_number())
                code.codeType = static_cast<uint32_t>(Integer(*type, fields.At("type"), 0, 0xFFFFFFFF, true));
            else
                fields.At("type").Expected("\"progress\", \"error\", \"debug\" or a code type number", *type);
        }
        return code;
    }

    static StepAction ReadDriverStarts(StepReading const& step)
    {
        auto const& fields = step.fields;
        return DriverStartsStep { static_cast<unsigned>(
            Integer(fields.Required("count", "how many driver images start"), fields.At("count"), 1, 10000)) };
    }

    static StepAction ReadSplash(StepReading const& step)
    {
        auto const& fields = step.fields;
        // The slot is read first, since it decides which fields the step may have. The new Place
        // then names it, so messages about the slot's arguments say "step 4 (splash SetInfoLine)"
        // and not just "step 4 (splash)".
        auto const slot = Slot(fields.Required("slot", "a splash protocol slot"), fields.At("slot"));
        return SplashCall(step.value, Place::Step(step.index, "splash " + std::string(SplashSlotName(slot))), slot);
    }

    static StepAction ReadSplashActive(StepReading const& step)
    {
        // A shorter spelling of a "splash" step with the slot SetSplashActive; both make the same
        // action, so the player cannot tell them apart.
        SplashCallStep call;
        call.slot = SplashSlot::SetSplashActive;
        call.active = Active(step.fields.Required("active", "true, false or 0 to 255"), step.fields.At("active"));
        return call;
    }

    static StepAction ReadAddGop(StepReading const& step)
    {
        auto const& fields = step.fields;
        auto& context = step.context;
        AddGopStep add { Controller(fields, context), true };
        if (auto const* connect = fields.Find("connect"))
            add.connect = Boolean(*connect, fields.At("connect"));
        // Checked before this step is recorded, so the message names the step that added the
        // controller first. The + 1 turns the index into the step number people see. Recording the
        // step afterwards is what lets a later connect-gop step pass.
        if (auto const added = context.addedAt[add.controller])
            fields.At("controller")
                .Refuse("controller \"" + context.controllers[add.controller].name + "\" was already added by step "
                    + std::to_string(*added + 1));
        context.addedAt[add.controller] = step.index;
        return add;
    }

    static StepAction ReadConnectGop(StepReading const& step)
    {
        auto const& fields = step.fields;
        ConnectGopStep connect { Controller(fields, step.context) };
        // Looks at whether an earlier step added the controller, not at that step's "connect"
        // value. Steps are read in order, so an add-gop step that comes later in the list does not
        // count.
        if (!step.context.addedAt[connect.controller])
            fields.At("controller")
                .Refuse("controller \"" + step.context.controllers[connect.controller].name
                    + "\" is connected before an add-gop step adds it");
        return connect;
    }

    static StepAction ReadInstallHii(StepReading const& step)
    {
        auto& context = step.context;
        // The protocols can appear once per boot. hiiInstalledAt chooses the message: with a
        // value, an earlier step installed them; without one, the platform had them from the
        // start, which is its default.
        if (context.hiiPresent) {
            step.place.Refuse(context.hiiInstalledAt
                    ? "the HII protocols were installed by step " + std::to_string(*context.hiiInstalledAt + 1)
                        + " already"
                    : "the HII protocols are there from the start; expected \"hii\": false in the platform");
        }
        context.hiiPresent = true;
        context.hiiInstalledAt = step.index;
        return InstallHiiStep {};
    }

    static StepAction ReadConsoleText(StepReading const& step)
    {
        auto const& fields = step.fields;
        ConsoleTextStep text { Text(fields.Required("text", "the text to write (\"\\r\\n\" ends a line)"),
                                   fields.At("text"), ConsoleTextLimit),
            {} };
        // Left out, the attribute stays empty, which is not the same as 0. Given as a string, it
        // has to be in hex with 0x.
        if (auto const* attribute = fields.Find("attribute"))
            text.attribute = static_cast<uint8_t>(Integer(*attribute, fields.At("attribute"), 0, 0x7F, true));
        return text;
    }

    static StepAction ReadConsoleClear(StepReading const&) { return ConsoleClearStep {}; }

    static StepAction ReadReadyToBoot(StepReading const&) { return ReadyToBootStep {}; }

    static StepAction ReadScreenshot(StepReading const& step)
    {
        auto const& fields = step.fields;
        auto name
            = Text(fields.Required("name", "a screenshot name (letters, digits, '-' and '_')"), fields.At("name"), 64);
        // The name becomes part of a file name, so dots and path separators are kept out. The cast
        // to unsigned char is needed because isalnum is undefined for negative values other than
        // EOF.
        bool const good = !name.empty() && std::all_of(name.begin(), name.end(), [](char character) {
            return std::isalnum(static_cast<unsigned char>(character)) || character == '-' || character == '_';
        });
        if (!good)
            fields.At("name").Expected("a name of 1 to 64 letters, digits, '-' and '_'", step.value["name"]);
        if (name == "boot")
            fields.At("name").Refuse("\"boot\" is taken: boot.png is always the last screen");
        if (!step.context.screenshots.insert(name).second)
            fields.At("name").Refuse("a second screenshot named \"" + name + "\"; names must differ");
        return ScreenshotStep { name };
    }

    // Defined after StepKinds, because it searches that table and the table in turn needs this
    // struct's readers.
    static ScenarioStep Step(Json const& value, size_t index, uint64_t earliest, StepContext& context);

    Scenario Read(Json const& document) const
    {
        // With an empty path the names below it stand alone: "steps", not "scenario.steps". Fields
        // gets a Place called "scenario" instead, so that an unknown or missing top-level field is
        // reported with a subject.
        Place const top("");
        Fields fields(document, Place("scenario"), { "name", "description", "platform", "costs", "steps" });
        Scenario scenario;
        if (auto const* name = fields.Find("name"))
            scenario.name = Text(*name, top.Field("name"), 100);
        if (auto const* description = fields.Find("description"))
            scenario.description = Text(*description, top.Field("description"), 2000);
        // The platform has to be read before the steps, which refer to its controllers and depend
        // on whether HII is present.
        scenario.platform = ReadPlatform(fields.Find("platform"), top.Field("platform"));
        scenario.costs = ReadCosts(fields.Find("costs"), top.Field("costs"));
        auto const& steps = fields.Required("steps", "a list of timed steps");
        if (!steps.is_array() || steps.empty())
            top.Field("steps").Expected("a non-empty list of steps", steps);
        // The context starts from the platform as read: its controllers, with one empty addedAt
        // entry for each, and its HII setting. Without the resize, the add-gop and connect-gop
        // readers would index an empty list.
        StepContext context { scenario.platform.gopControllers, {}, {}, std::nullopt, scenario.platform.hiiPresent };
        context.addedAt.resize(scenario.platform.gopControllers.size());
        uint64_t earliest = 0;
        // Each step's time becomes the earliest one allowed for the next, which keeps the list in
        // time order. The loop has to run front to back, as the context must hold what the steps
        // before the current one did.
        for (size_t index = 0; index < steps.size(); ++index) {
            auto step = Step(steps[index], index, earliest, context);
            earliest = step.atMilliseconds;
            scenario.steps.push_back(std::move(step));
        }
        return scenario;
    }
};

// The index of a kind of action in StepAction, for the table of step kinds.
template<typename Action, size_t Index = 0>
constexpr size_t ActionIndex()
{
    // Compares the action type with the variant's alternatives one after another and gives the
    // position of the match: DriverStartsStep fails at 0 and matches at 1. A type that is not in
    // StepAction runs past the last alternative and does not compile.
    if constexpr (std::is_same_v<std::variant_alternative_t<Index, StepAction>, Action>)
        return Index;
    else
        return ActionIndex<Action, Index + 1>();
}

// Every kind of step the format knows, in the order a refusal lists them: its name, the
// action it makes, its own fields beside "at", "step" and "note", and its reader. The
// first kind of each action names it in the output ("splash-active" makes a "splash").
struct StepKind {
    // Views a string literal, so a NUL follows the characters; StepKindName depends on that when
    // it returns data().
    std::string_view name;
    size_t action;
    // Entries not given are null, and Step skips them. "splash" fills all six, so a kind with more
    // fields needs a larger array.
    std::array<char const*, 6> fields;
    StepAction (*read)(Reader::StepReading const&);
};

// A new kind takes a row here and a static reader in Reader. The table is constexpr so that the
// check below can run over it at compile time.
constexpr StepKind StepKinds[] = {
    { "status-code", ActionIndex<StatusCodeStep>(), { "code", "type" }, Reader::ReadStatusCode },
    { "driver-starts", ActionIndex<DriverStartsStep>(), { "count" }, Reader::ReadDriverStarts },
    { "splash", ActionIndex<SplashCallStep>(), { "slot", "active", "text", "lines", "heading", "body" },
        Reader::ReadSplash },
    { "splash-active", ActionIndex<SplashCallStep>(), { "active" }, Reader::ReadSplashActive },
    { "add-gop", ActionIndex<AddGopStep>(), { "controller", "connect" }, Reader::ReadAddGop },
    { "connect-gop", ActionIndex<ConnectGopStep>(), { "controller" }, Reader::ReadConnectGop },
    { "install-hii", ActionIndex<InstallHiiStep>(), {}, Reader::ReadInstallHii },
    { "console-text", ActionIndex<ConsoleTextStep>(), { "text", "attribute" }, Reader::ReadConsoleText },
    { "console-clear", ActionIndex<ConsoleClearStep>(), {}, Reader::ReadConsoleClear },
    { "ready-to-boot", ActionIndex<ReadyToBootStep>(), {}, Reader::ReadReadyToBoot },
    { "screenshot", ActionIndex<ScreenshotStep>(), { "name" }, Reader::ReadScreenshot },
};

// Goes through the variant's positions and looks for a row with each. An action added to
// StepAction without a row thus stops the build instead of showing up later as "unknown step".
constexpr bool EveryActionHasAKind()
{
    for (size_t action = 0; action < std::variant_size_v<StepAction>; ++action) {
        bool found = false;
        for (auto const& kind : StepKinds)
            found = found || kind.action == action;
        if (!found)
            return false;
    }
    return true;
}
static_assert(EveryActionHasAKind(), "a kind of step for every action");

std::string StepKindNames()
{
    std::vector<std::string> names;
    for (auto const& kind : StepKinds)
        names.emplace_back(kind.name);
    return Join(names);
}

ScenarioStep Reader::Step(Json const& value, size_t index, uint64_t earliest, StepContext& context)
{
    std::string name;
    // The kind is looked up before anything is refused, so that the Place can carry it in
    // messages. A value that is not an object, or a "step" that is not a string, leaves the name
    // empty, which matches no row. The checks below then tell the cases apart in order: not an
    // object, no "step", unknown kind.
    if (value.is_object() && value.contains("step") && value["step"].is_string())
        name = value["step"].get<std::string>();
    auto const* kind = std::find_if(
        std::begin(StepKinds), std::end(StepKinds), [&](StepKind const& candidate) { return candidate.name == name; });
    bool const known = kind != std::end(StepKinds);
    auto const place = Place::Step(index, known ? name : "");
    if (!value.is_object())
        place.Expected("a step object {\"at\": ms, \"step\": kind, ...}", value);
    if (!value.contains("step"))
        place.Refuse("missing field \"step\"; expected one of: " + StepKindNames());
    if (!known)
        place.Refuse("unknown step " + Shown(value["step"]) + "; expected one of: " + StepKindNames());

    // Past the refusals, kind points at a row and may be dereferenced. The three fields that steps
    // share are joined with the row's own to make the list that Fields checks against.
    std::vector<std::string> knownFields { "at", "step", "note" };
    for (char const* field : kind->fields) {
        if (field != nullptr)
            knownFields.emplace_back(field);
    }
    Fields fields(value, place, knownFields);

    ScenarioStep step;
    auto const& at = fields.Required("at", "the step's time in milliseconds since the driver's entry");
    step.atMilliseconds = Integer(at, fields.At("at"), 0, LongestBootMilliseconds);
    // Equal times are allowed, so several steps can share a moment; they keep their order in the
    // list.
    if (step.atMilliseconds < earliest)
        fields.At("at").Expected("a time no earlier than the step before (" + std::to_string(earliest) + " ms)", at);
    if (auto const* note = fields.Find("note"))
        step.note = Text(*note, fields.At("note"), 200);
    // The kind's reader runs last, after the shared fields are checked, and may record the step in
    // the context. A refusal in it ends the whole reading, so a partly updated context is not used
    // again.
    step.action = kind->read({ value, fields, place, index, context });
    return step;
}

// Line and column (both from 1) of a byte offset.
std::pair<size_t, size_t> LineAndColumn(std::string_view text, size_t offset)
{
    size_t line = 1;
    size_t column = 1;
    for (size_t index = 0; index < std::min(offset, text.size()); ++index) {
        if (text[index] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return { line, column };
}

// The offset of the first bracket that opens more than ScenarioNestingLimit levels, read
// without recursion; brackets inside strings do not count.
std::optional<size_t> FirstTooDeep(std::string_view text)
{
    // Runs on text that has not been parsed, so it has to cope with broken input: a closing
    // bracket with nothing open is ignored instead of taking depth below zero, and a string
    // without an end runs to the end of the text. Such text passes here and is left for the parser
    // to refuse.
    size_t depth = 0;
    for (size_t index = 0; index < text.size(); ++index) {
        char const c = text[index];
        if (c == '"') {
            // Steps over the string to its closing quote. A backslash skips the character after
            // it, so an escaped quote does not end the string early.
            for (++index; index < text.size() && text[index] != '"'; ++index) {
                if (text[index] == '\\')
                    ++index;
            }
        } else if (c == '{' || c == '[') {
            if (++depth > ScenarioNestingLimit)
                return index;
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        }
    }
    return std::nullopt;
}

std::string TooLarge(std::string const& source)
{
    return source + ": larger than " + std::to_string(ScenarioFileLimit) + " bytes; expected a scenario of at most "
        + std::to_string(ScenarioFileLimit) + " bytes (1 MiB)";
}

struct DuplicateKey {
    std::string key;
    // Both offsets point at the key's opening quote in the source text, ready for LineAndColumn.
    size_t offset;
    size_t firstOffset;
};

// The JSON library keeps the last of two equal keys; a scenario that names a field twice
// is refused instead, so that no setting is dropped without a word. Runs on text that
// has parsed already, so only strings, braces and brackets need reading.
std::optional<DuplicateKey> FindDuplicateKey(std::string_view text)
{
    // One entry per open bracket. An array gets one as well, with object false, so that its
    // strings are not taken for keys and its closing bracket removes the right entry.
    struct Level {
        bool object;
        std::map<std::string, size_t> keys;
    };
    // In {"a":1,"b":{"a":2},"a":3} the inner "a" is recorded in its own level and dropped with it.
    // The last "a", at offset 19, meets the one at offset 1 in the outer level, and those two
    // offsets are returned.
    std::vector<Level> levels;
    for (size_t index = 0; index < text.size(); ++index) {
        char const c = text[index];
        if (c == '{' || c == '[') {
            levels.push_back({ c == '{', {} });
        } else if ((c == '}' || c == ']') && !levels.empty()) {
            levels.pop_back();
        } else if (c == '"') {
            size_t const start = index;
            for (++index; index < text.size() && text[index] != '"'; ++index)
                if (text[index] == '\\')
                    ++index;
            // A string is a key when the innermost level is an object and the next character past
            // white space is a colon. A string value in an object is followed by a comma or a
            // brace instead.
            size_t next = index + 1;
            while (next < text.size() && std::isspace(static_cast<unsigned char>(text[next])))
                ++next;
            if (levels.empty() || !levels.back().object || next >= text.size() || text[next] != ':')
                continue;
            // Decoded, so that "a" and "\u0061" are the same key.
            auto const key = Json::parse(text.substr(start, index + 1 - start)).get<std::string>();
            // emplace does not replace an existing entry, so on a duplicate it yields the first
            // occurrence, whose offset the message needs.
            auto const [first, inserted] = levels.back().keys.emplace(key, start);
            if (!inserted)
                return DuplicateKey { key, start, first->second };
        }
    }
    return std::nullopt;
}

}

char const* SplashSlotName(SplashSlot slot)
{
    // Listed in the order of the enumeration's values, which index the table. Slot reads names
    // through this function too, so a change of spelling here changes what a scenario has to say.
    static char const* const names[SplashSlotCount]
        = { "SetSplashActive", "IsSplashActive", "SetNoticeLine", "SetBmcIpLine", "ShowMessages", "ShowMessageBox",
              "ShowTextBox", "ShowStatusLine", "SetInfoLine", "ClearProgress", "SetTagLine" };
    auto const index = static_cast<unsigned>(slot);
    return index < SplashSlotCount ? names[index] : "unknown slot";
}

char const* StepKindName(StepAction const& action)
{
    // Rows are tried in order, so "splash" is found before "splash-active" for their shared
    // action. The returned pointer stays valid for the whole run, because it points into a
    // literal.
    for (auto const& kind : StepKinds) {
        if (kind.action == action.index())
            return kind.name.data();
    }
    return "unknown step";
}

// The JSON library takes a NUL byte for the end of its input and would leave the rest
// unread, and the duplicate-field check reads all of the text: a scenario is text, so a
// NUL byte anywhere refuses it.
namespace {

// The first number in the text, outside strings, that is beyond a double's range: its
// offset and its characters. Found in the text, so that the refusal names its place and
// the number without the JSON library's words.
std::optional<std::pair<size_t, std::string_view>> FirstNumberBeyondADouble(std::string_view text)
{
    for (size_t index = 0; index < text.size(); ++index) {
        char const c = text[index];
        if (c == '"') {
            for (++index; index < text.size() && text[index] != '"'; ++index) {
                if (text[index] == '\\')
                    ++index;
            }
            continue;
        }
        if (c != '-' && (c < '0' || c > '9'))
            continue;
        size_t end = index;
        // strchr also finds the NUL that ends its own string, so without the second test a NUL
        // byte in the text would count as part of the number.
        while (end < text.size() && std::strchr("0123456789+-.eE", text[end]) != nullptr && text[end] != '\0')
            ++end;
        auto const number = text.substr(index, end - index);
        // errno is cleared because strtod sets it on a range error and does not reset it on
        // success. A number too small for a double may give ERANGE as well, with a result at or
        // near zero; the test for infinity keeps 1e-400 from being reported, while 1e400 is. In
        // [1, 1e400] the result is offset 4 and "1e400".
        errno = 0;
        double const value = std::strtod(std::string(number).c_str(), nullptr);
        if (errno == ERANGE && std::isinf(value))
            return std::pair { index, number };
        index = end - 1;
    }
    return std::nullopt;
}

// A number beyond a double's range, with its place; a long one is shortened in the message.
Error RefuseNumberOverflow(std::string_view text, std::string const& source)
{
    std::string place;
    std::string number;
    if (auto const found = FirstNumberBeyondADouble(text)) {
        auto const [line, column] = LineAndColumn(text, found->first);
        place = ":" + std::to_string(line) + ":" + std::to_string(column);
        number = std::string(found->second);
    }
    constexpr size_t Shown = 40;
    auto const shown = number.size() > Shown ? number.substr(0, Shown) + "..." : number;
    return Error { EFI_INVALID_PARAMETER,
        source + place + ": not valid JSON: the number " + shown
            + " is out of range; expected a number of at most 1.7e308" };
}

// What stands where the JSON reader stopped: a character shown as it is, any other byte in
// hex, or the end of the text.
std::string Unexpected(std::string_view text, size_t offset)
{
    // Covers a document cut short, an empty one included: the library then stops past the last
    // character, where there is no byte to show.
    if (offset >= text.size())
        return "the text ends here; expected the rest of the document";
    auto const byte = static_cast<unsigned char>(text[offset]);
    // Printable ASCII, from the space to "~", is shown as it is. Control characters and bytes from
    // 0x7F up are written as hex, so they do not reach the message raw.
    if (byte >= ' ' && byte < 0x7F)
        return std::string("unexpected '") + static_cast<char>(byte) + "'";
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", byte);
    return std::string("unexpected byte ") + hex;
}

std::optional<Error> RefuseNulByte(std::string_view text, std::string const& source)
{
    auto const nul = text.find('\0');
    if (nul == std::string_view::npos)
        return std::nullopt;
    auto const [line, column] = LineAndColumn(text, nul);
    return Error { EFI_INVALID_PARAMETER,
        source + ":" + std::to_string(line) + ":" + std::to_string(column)
            + ": not valid JSON: a NUL byte; expected text" };
}

}

ErrorOr<Scenario> ParseScenario(
    std::string_view text, std::string const& source, std::filesystem::path const& baseDirectory)
{
    // The checks run in a fixed order: size, depth and NUL bytes on the raw text, then the parse,
    // then duplicate keys, which need text known to be valid JSON, and last the values themselves.
    // The first check that fails decides the error.
    if (text.size() > ScenarioFileLimit)
        return Error { EFI_BAD_BUFFER_SIZE, TooLarge(source) };
    // Before the library reads it: printing a value in a refusal recurses over its depth.
    if (auto const deep = FirstTooDeep(text)) {
        auto const [line, column] = LineAndColumn(text, *deep);
        return Error { EFI_INVALID_PARAMETER,
            source + ":" + std::to_string(line) + ":" + std::to_string(column) + ": nested deeper than "
                + std::to_string(ScenarioNestingLimit) + " levels of arrays and objects; expected at most "
                + std::to_string(ScenarioNestingLimit) };
    }
    if (auto refused = RefuseNulByte(text, source))
        return *refused;
    Json document;
    try {
        // A syntax error and a number beyond a double's range arrive as different exceptions,
        // hence the two handlers. The position of the first comes from the library; for the
        // second, RefuseNumberOverflow searches the text itself.
        document = Json::parse(text.begin(), text.end());
    } catch (Json::parse_error const& error) {
        // The library counts the byte it stopped at from 1. The words are ours, so that a
        // library update changes no refusal: only the place comes from it.
        size_t const offset = error.byte == 0 ? 0 : error.byte - 1;
        auto const [line, column] = LineAndColumn(text, offset);
        return Error { EFI_INVALID_PARAMETER,
            source + ":" + std::to_string(line) + ":" + std::to_string(column)
                + ": not valid JSON: " + Unexpected(text, offset) };
    } catch (Json::out_of_range const&) {
        return RefuseNumberOverflow(text, source);
    }
    if (auto const duplicate = FindDuplicateKey(text)) {
        auto const [line, column] = LineAndColumn(text, duplicate->offset);
        auto const [firstLine, firstColumn] = LineAndColumn(text, duplicate->firstOffset);
        return Error { EFI_INVALID_PARAMETER,
            source + ":" + std::to_string(line) + ":" + std::to_string(column) + ": field \"" + duplicate->key
                + "\" given twice in one object (first at " + std::to_string(firstLine) + ":"
                + std::to_string(firstColumn) + "); expected each field once" };
    }
    try {
        // Reader reports a bad value by throwing a Refusal, which does not know the source, so the
        // source is added to the message here and to the scenario on success. The second handler
        // turns an exception of the JSON library's own into an error value in the same way.
        auto scenario = Reader { baseDirectory }.Read(document);
        scenario.source = source;
        return scenario;
    } catch (Refusal const& refusal) {
        return Error { EFI_INVALID_PARAMETER, source + ": " + refusal.message };
    } catch (Json::exception const& error) {
        return Error { EFI_INVALID_PARAMETER, source + ": " + error.what() };
    }
}

ErrorOr<Scenario> LoadScenarioFile(std::filesystem::path const& path)
{
    // The overload that takes an error code reports a failed lookup without throwing. It then
    // gives false, and opening the file below reports the problem. Directories are tested apart
    // because on some platforms a stream opens on one and fails at the first read.
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored))
        return Error { EFI_INVALID_PARAMETER, path.string() + ": a directory; expected a scenario file" };
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return Error { EFI_NOT_FOUND, path.string() + ": cannot open the scenario file" };
    // One byte past the limit tells a file that is too large, however long it goes on.
    std::string text(ScenarioFileLimit + 1, '\0');
    // A file shorter than the buffer puts the stream in its fail state, which is expected here:
    // gcount gives the bytes that arrived, and the text is cut to them. An empty file becomes an
    // empty text, which ParseScenario refuses.
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(file.gcount()));
    if (text.size() > ScenarioFileLimit)
        return Error { EFI_BAD_BUFFER_SIZE, TooLarge(path.string()) };
    // The scenario file's own directory becomes the base for relative "png" paths.
    return ParseScenario(text, path.string(), path.parent_path());
}

}
