/*
 * Turns a Failure record into a message and reports it. The failure's code picks a text from
 * kTexts by position, failure_text copies that text and has put_field fill in each {field}, and
 * pm_fail passes the result on to pm_input_error or pm_error. Compile-time checks keep the table's
 * order and field names in step with this lookup. A new code needs its text at the matching
 * position, and a new field needs both an entry in kFields and a branch in put_field.
 */
#include "toolkit/failure.h"

#include <array>
#include <cstring>

#include "toolkit/messages.h"

namespace {

struct FailureText {
    // Read only by the compile-time checks; failure_text finds a row by its index and does not
    // look at this.
    FailureCode code;
    std::string_view text;  // {field} stands for what the record holds
};

// Every failure's message. A text names the file by {role} '{name}', as the
// reporter gives them.
constexpr std::array kTexts = {
    FailureText{FailureCode::none, "INTERNAL ERROR: no reason for refusing {role} '{name}'"},
    FailureText{FailureCode::input, "{message}"},
    FailureText{FailureCode::read_failed, "cannot read '{name}': {reason}"},
    FailureText{FailureCode::jpeg_not_jpeg, "{role} '{name}' is not a JPEG: it does not start with FF D8"},
    FailureText{FailureCode::jpeg_bad_marker, "{role} '{name}' is not a valid JPEG: no marker at offset {at}"},
    FailureText{FailureCode::jpeg_bad_length,
                "{role} '{name}' is not a valid JPEG: the segment at offset {at} has a length of {got}"},
    FailureText{FailureCode::jpeg_ends_early,
                "{role} '{name}' is a JPEG cut short: it ends at offset {at}, before its first scan"},
    FailureText{FailureCode::jpeg_cut_short,
                "{role} '{name}' is a JPEG cut short: the segment at offset {at} runs past the end of the file"},
    FailureText{FailureCode::icc_segment_truncated,
                "{role} '{name}' has an ICC_PROFILE segment at offset {at} too short to hold its number and count"},
    FailureText{FailureCode::icc_segment_out_of_range,
                "{role} '{name}' has an ICC_PROFILE segment at offset {at} numbered {number} of {count}"},
    FailureText{FailureCode::icc_segment_count_mismatch,
                "{role} '{name}' has ICC_PROFILE segments that disagree on their count: {count} and {got}"},
    FailureText{FailureCode::icc_segment_repeated, "{role} '{name}' has ICC_PROFILE segment {number} of {count} twice"},
    FailureText{FailureCode::icc_segment_missing, "{role} '{name}' lacks ICC_PROFILE segment {number} of {count}"},
    FailureText{FailureCode::icc_segments_not_a_profile,
                "{role} '{name}' has ICC_PROFILE segments that do not make an ICC profile"},
    FailureText{FailureCode::exif_no_length, "{role} '{name}' ends before its two length bytes"},
    FailureText{FailureCode::exif_invalid_length,
                "{role} '{name}' has an invalid length of 1 (the length counts its own two bytes)"},
    FailureText{FailureCode::exif_short_payload,
                "Premature end of file on exif header file '{name}'.  Should be {expected} bytes of data, "
                "read only {got}"},
    FailureText{FailureCode::exif_raw_too_large,
                "{role} '{name}' is a raw Exif block of more than {expected} bytes; "
                "an APP1 segment holds at most {limit}"},
    FailureText{FailureCode::exif_bare_too_large,
                "{role} '{name}' is a bare Exif block of more than {expected} bytes; "
                "an APP1 segment holds at most {limit} with the 6-byte identifier"},
    FailureText{FailureCode::exif_jpeg_ends_early,
                "{role} '{name}' is a JPEG cut short: it ends at offset {at}, before any Exif segment or scan"},
    FailureText{FailureCode::exif_jpeg_without_exif, "{role} '{name}' is a JPEG without an Exif APP1 segment"},
    FailureText{FailureCode::empty, "{role} '{name}' is empty"},
    FailureText{FailureCode::icc_too_large,
                "{role} '{name}' is larger than {limit} bytes, the most 255 APP2 segments carry"},
    FailureText{FailureCode::icc_too_short,
                "{role} '{name}' is not an ICC profile: {got} bytes, shorter than the {limit}-byte profile header"},
    FailureText{FailureCode::icc_size_mismatch,
                "{role} '{name}' is not an ICC profile: its header gives a size of {expected} bytes, "
                "the file holds {got}"},
    FailureText{FailureCode::icc_no_signature,
                "{role} '{name}' is not an ICC profile: no 'acsp' signature at offset 36"},
    FailureText{FailureCode::icc_jpeg_without_profile,
                "{role} '{name}' is a JPEG without an ICC_PROFILE APP2 segment"},
    FailureText{FailureCode::xmp_too_large,
                "{role} '{name}' holds more than {limit} bytes, the most an XMP APP1 segment carries"},
    FailureText{FailureCode::xmp_jpeg_without_xmp, "{role} '{name}' is a JPEG without an XMP APP1 segment"},
    FailureText{FailureCode::qtables_cannot_open, "Can't open table file {name}"},
    FailureText{FailureCode::qtables_too_many, "Too many tables in file {name}"},
    FailureText{FailureCode::qtables_invalid_data, "Invalid table data in file {name}"},
    FailureText{FailureCode::scans_cannot_open, "Can't open scan definition file {name}"},
    FailureText{FailureCode::scans_invalid_entry, "Invalid scan entry format in file {name}"},
    FailureText{FailureCode::scans_too_many_components, "Too many components in one scan in file {name}"},
    FailureText{FailureCode::scans_too_many_scans, "Too many scans defined in file {name}"},
    FailureText{FailureCode::parameter_non_numeric, "Non-numeric data in file {name}"},
};

// Has to list the same names as the branches of put_field. A name found only here would pass the
// check below and then add nothing to the message.
constexpr std::array<std::string_view, 10> kFields = {"role", "name",     "message", "reason", "at",
                                                      "got",  "expected", "limit",   "number", "count"};

// Each code's text at its own index, and every {field} one the formatter knows.
constexpr bool table_is_sound()
{
    for (size_t i = 0; i < kTexts.size(); ++i) {
        // The row at index i must carry code i, so a row that is swapped, or missing from the
        // middle, stops the build instead of giving a failure another one's message.
        if (static_cast<size_t>(kTexts[i].code) != i)
            return false;
        const std::string_view text = kTexts[i].text;
        // Goes on from just after the opening brace, not after the closing one, so a second '{'
        // inside a field is examined too.
        for (size_t open = text.find('{'); open != std::string_view::npos; open = text.find('{', open + 1)) {
            const size_t close = text.find('}', open);
            // failure_text relies on this: it uses the position of the closing brace without
            // testing that one was found.
            if (close == std::string_view::npos)
                return false;
            bool known = false;
            for (std::string_view field : kFields)
                known = known || text.substr(open + 1, close - open - 1) == field;
            if (!known)
                return false;
        }
    }
    return true;
}
static_assert(table_is_sound());
// Rows dropped from the end would leave all the others at their right index, so the last row is
// checked by name. Adding a text after it means changing the code named here.
static_assert(kTexts.back().code == FailureCode::parameter_non_numeric, "a code without a text");

// Appends the value of one field to out. A name that matches no branch appends nothing, which
// table_is_sound keeps from happening unnoticed for names outside kFields. The reason comes from
// the error number stored in the record, so a later change of errno does not affect it.
void put_field(std::string& out, std::string_view field, const Failure& failure, const FailureSubject& subject)
{
    if (field == "role")
        out += subject.role;
    else if (field == "name")
        out += subject.name;
    else if (field == "message")
        out += failure.message;
    else if (field == "reason")
        out += std::strerror(failure.error);
    else if (field == "at")
        out += std::to_string(failure.at);
    else if (field == "expected")
        out += std::to_string(failure.expected);
    else if (field == "got")
        out += std::to_string(failure.got);
    else if (field == "limit")
        out += std::to_string(failure.limit);
    else if (field == "number")
        out += std::to_string(failure.number);
    else if (field == "count")
        out += std::to_string(failure.count);
}

}  // namespace

std::string failure_text(const Failure& failure, const FailureSubject& subject)
{
    const size_t index = static_cast<size_t>(failure.code);
    // A code beyond the table falls back to row 0, the internal error text, instead of reading
    // past the end.
    const std::string_view text = kTexts[index < kTexts.size() ? index : 0].text;
    std::string out;
    size_t from = 0;
    // The search runs over the table's text and not over out, so braces in a file name or message
    // are copied as they are. For "Can't open table file {name}" it finds open at 22 and close at
    // 27, copies the 22 characters before the field, adds the name and sets from to 28, where no
    // further brace is found.
    for (size_t open = text.find('{'); open != std::string_view::npos; open = text.find('{', from)) {
        const size_t close = text.find('}', open);
        out += text.substr(from, open - from);
        put_field(out, text.substr(open + 1, close - open - 1), failure, subject);
        from = close + 1;
    }
    // Adds what follows the last field, or the whole text if it has none. When the text ends with
    // a field, from equals its size, which substr accepts and answers with an empty view.
    out += text.substr(from);
    return out;
}

void pm_fail(const Failure& failure, const FailureSubject& subject)
{
    const std::string text = failure_text(failure, subject);
    // An input failure has its finished wording in message, which its table text passes through
    // unchanged. There is no else, so this counts on pm_input_error not returning; if it did,
    // pm_error would report the same text again.
    if (failure.code == FailureCode::input)
        pm_input_error("%s", text.c_str());
    // The text goes in as an argument to "%s" because a file name may contain a percent sign,
    // which would be read as a conversion if the text were the format.
    pm_error("%s", text.c_str());
}
