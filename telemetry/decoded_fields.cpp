/*
 * Turns a DecodedTelemetry record into JSON or CSV text by way of its raw bytes: each selected
 * field becomes a FieldWriteOp holding its kind, byte offset and, for JSON, its key. A writer's
 * constructor builds these ops, adds up the largest possible output and hands the ops to
 * ReusedLine::Place, which must happen before the first Put. Each Write then goes through Put,
 * which calls back for the fields that need fresh text and copies the rest from the previous line.
 * The low-level writers take an output pointer and return the new end without checking space, so
 * buffers must be sized with the Max functions plus kSlack.
 */
#include "telemetry/decoded_fields.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "telemetry/json_text.h"

namespace {

constexpr std::size_t kTextLength = 8;
// "-32768", and the longest shortest form of a double.
constexpr std::size_t kMaxIntegerSize = 6;
constexpr std::size_t kMaxRealSize = 24;
// Element 0 of a mode array is left out, so this is 4 - 1 + 1 = 4, not the array's size of 5.
constexpr std::size_t kModeCount = kLastModeIndex - kFirstModeIndex + 1;
// The writers copy whole keys and 4-byte numbers, past what they keep: room
// for that at the end of every buffer they are given.
constexpr std::size_t kSlack = sizeof(FieldWriteOp::key);

bool IsArray(FieldKind kind) {
    return kind == FieldKind::U16Array || kind == FieldKind::DoubleArray;
}

// Every number below 1000 as text, padded to 4 bytes with its length last, so
// that most integers are one 4-byte copy.
struct SmallNumber {
    char text[4];
};
// Built at compile time. For 42 the loop fills '2' then '4' from the right, leaves the third byte
// 0 and stores length 2 in the fourth.
constexpr auto kSmallNumbers = [] {
    std::array<SmallNumber, 1000> table{};
    for (unsigned v = 0; v < 1000; ++v) {
        SmallNumber& n = table[v];
        const unsigned length = v < 10 ? 1 : v < 100 ? 2 : 3;
        unsigned rest = v;
        for (unsigned i = length; i-- > 0; rest /= 10) {
            n.text[i] = static_cast<char>('0' + rest % 10);
        }
        n.text[3] = static_cast<char>(length);
    }
    return table;
}();

// Writes up to 4 bytes past the number's end (the writers leave that slack).
char* WriteUnsigned(unsigned value, char* out) {
    if (value < 1000) {
        const SmallNumber& n = kSmallNumbers[value];
        std::memcpy(out, n.text, 4);
        return out + n.text[3];
    }
    // The higher digits go first and the last three follow with their leading zeros: 65535 writes
    // "65" then "535", and 1005 writes "1" then "005". The slack bytes the inner call leaves
    // behind are overwritten here.
    out = WriteUnsigned(value / 1000, out);
    const unsigned low = value % 1000;
    *out++ = static_cast<char>('0' + low / 100);
    *out++ = static_cast<char>('0' + low / 10 % 10);
    *out++ = static_cast<char>('0' + low % 10);
    return out;
}

char* WriteInteger(int value, char* out) {
    if (value < 0) {
        *out++ = '-';
        // The one caller passes a 16-bit value widened to int, so the negation cannot overflow:
        // -32768 becomes 32768.
        return WriteUnsigned(static_cast<unsigned>(-value), out);
    }
    return WriteUnsigned(static_cast<unsigned>(value), out);
}

// Shortest form that reads back to the same double; `none` for what JSON
// cannot hold (no decoded value is infinite or NaN).
char* WriteReal(double value, std::string_view none, RealTexts* reals, char* out) {
    // This test must come before the cache, whose empty entries hold a NaN's bits and would match
    // that NaN.
    if (!std::isfinite(value)) {
        std::memcpy(out, none.data(), none.size());
        return out + none.size();
    }
    if (reals != nullptr) {
        return reals->Write(value, out);
    }
    // to_chars writes no terminating NUL, and the range given is large enough for any finite
    // double.
    return std::to_chars(out, out + kMaxRealSize, value).ptr;
}

// Copying the bytes out avoids any demand on the alignment of record + offset and reads the value
// without aliasing another type.
template <typename T> T Load(const char* record, std::size_t offset) {
    T value;
    std::memcpy(&value, record + offset, sizeof value);
    return value;
}

// One number of a field at `offset` in the record: element `index` of an
// array, the value itself otherwise.
char* WriteNumber(FieldKind kind, const char* record, std::size_t offset, std::size_t index,
                  std::string_view none, RealTexts* reals, char* out) {
    switch (kind) {
    case FieldKind::U8:
        return WriteUnsigned(Load<std::uint8_t>(record, offset), out);
    case FieldKind::U16:
        return WriteUnsigned(Load<std::uint16_t>(record, offset), out);
    case FieldKind::I16:
        return WriteInteger(Load<std::int16_t>(record, offset), out);
    case FieldKind::Double:
        return WriteReal(Load<double>(record, offset), none, reals, out);
    case FieldKind::U16Array:
        // The offset is that of element 0, so index 2 reads the two bytes at offset + 4.
        return WriteUnsigned(Load<std::uint16_t>(record, offset + index * 2), out);
    case FieldKind::DoubleArray:
        return WriteReal(Load<double>(record, offset + index * 8), none, reals, out);
    // Text never yields a number, so nothing is written; both callers handle it before they get
    // here.
    case FieldKind::Text:
        break;
    }
    return out;
}

// The view must cover all nine bytes because DecodedText tests the ninth as well, though it never
// returns it.
std::string_view TextAt(const char* record, std::size_t offset) {
    return DecodedText(*reinterpret_cast<const char(*)[9]>(record + offset));
}

// A text of plain characters is copied as it stands; anything else is escaped.
bool IsPlain(std::string_view text) {
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        // NUL bytes fail the first test, so a text padded with them takes the escaping path, while
        // an empty text passes and becomes "".
        if (b < 0x20 || b >= 0x7F || b == '"' || b == '\\') {
            return false;
        }
    }
    return true;
}

char* WriteValueJson(FieldKind kind, const char* record, std::size_t offset, RealTexts* reals,
                     char* out) {
    if (kind == FieldKind::Text) {
        const std::string_view text = TextAt(record, offset);
        if (IsPlain(text)) {
            *out++ = '"';
            std::memcpy(out, text.data(), text.size());
            out += text.size();
            *out++ = '"';
            return out;
        }
        return WriteJsonString(text, out);
    }
    if (!IsArray(kind)) {
        return WriteNumber(kind, record, offset, 0, "null", reals, out);
    }
    *out++ = '[';
    // Starting at index 1 and adding the comma before every later element gives [m1,m2,m3,m4] with
    // no trailing comma.
    for (std::size_t i = kFirstModeIndex; i <= kLastModeIndex; ++i) {
        if (i != kFirstModeIndex) {
            *out++ = ',';
        }
        out = WriteNumber(kind, record, offset, i, "null", reals, out);
    }
    *out++ = ']';
    return out;
}

// The bytes of the record a field's text is made from: the value, or the
// four of a mode array.
std::string_view FieldBits(FieldKind kind, const char* record, std::size_t offset) {
    switch (kind) {
    case FieldKind::Text:
        // The ninth byte too: it decides whether a text of eight NULs is shown.
        return {record + offset, kTextLength + 1};
    case FieldKind::U8:
        return {record + offset, 1};
    case FieldKind::U16:
    case FieldKind::I16:
        return {record + offset, 2};
    case FieldKind::Double:
        return {record + offset, sizeof(double)};
    case FieldKind::U16Array:
        return {record + offset + kFirstModeIndex * 2, kModeCount * 2};
    case FieldKind::DoubleArray:
        return {record + offset + kFirstModeIndex * sizeof(double), kModeCount * sizeof(double)};
    }
    return {};
}

std::size_t OffsetOf(const DecodedField& field) {
    // A default record serves only to measure distances: the member's address minus the record's
    // address is the offset in every DecodedTelemetry.
    static const DecodedTelemetry d;
    const void* member = nullptr;
    switch (field.kind) {
    case FieldKind::Text:
        member = &(d.*field.text);
        break;
    case FieldKind::U8:
        member = &(d.*field.u8);
        break;
    case FieldKind::U16:
        member = &(d.*field.u16);
        break;
    case FieldKind::I16:
        member = &(d.*field.i16);
        break;
    case FieldKind::Double:
        member = &(d.*field.real);
        break;
    case FieldKind::U16Array:
        member = &(d.*field.u16Array);
        break;
    case FieldKind::DoubleArray:
        member = &(d.*field.realArray);
        break;
    }
    return static_cast<std::size_t>(static_cast<const char*>(member) -
                                    reinterpret_cast<const char*>(&d));
}

// The key must fit the op's 32 bytes; the longest in the table, for setPointMinusMeasuredGain,
// takes 25 characters plus a separator, two quotes and a colon, 29 in all. The rest of the array
// stays zero.
FieldWriteOp OpFor(const DecodedField& field, std::string_view key) {
    FieldWriteOp op{};
    op.kind = field.kind;
    op.offset = static_cast<std::uint16_t>(OffsetOf(field));
    op.keyLength = static_cast<std::uint8_t>(key.size());
    std::memcpy(op.key, key.data(), key.size());
    return op;
}

const char* RecordBytes(const DecodedTelemetry& d) {
    return reinterpret_cast<const char*>(&d);
}

std::size_t MaxJsonValueSize(FieldKind kind) {
    switch (kind) {
    case FieldKind::Text:
        return MaxJsonStringSize(kTextLength);
    case FieldKind::U16Array:
        // Two brackets, then each number with a comma: 2 + 4 * 7 = 30. This counts one comma more
        // than is written, which keeps it an upper bound.
        return 2 + kModeCount * (kMaxIntegerSize + 1);
    case FieldKind::DoubleArray:
        return 2 + kModeCount * (kMaxRealSize + 1);
    case FieldKind::Double:
        return kMaxRealSize;
    default:
        return kMaxIntegerSize;
    }
}

// Counts the comma before each cell. Integers are charged at the size of a real, which is more
// than they need: 25 bytes for a single cell, 100 for an array.
std::size_t MaxCsvCellsSize(FieldKind kind) {
    return kind == FieldKind::Text ? MaxCsvTextSize(kTextLength) + 1
           : IsArray(kind)         ? kModeCount * (kMaxRealSize + 1)
                                   : kMaxRealSize + 1;
}

std::string ValidNames() {
    std::string names;
    for (const auto& field : kDecodedFields) {
        names += names.empty() ? "" : ", ";
        names += field.name;
    }
    return names;
}

} // namespace

std::string_view DecodedText(const char (&text)[9]) {
    for (const char c : text) {
        // One nonzero byte anywhere, even only the ninth, makes the text its full 8 characters, so
        // "AB" followed by NULs comes back with its six NULs.
        if (c != '\0') {
            return {text, kTextLength};
        }
    }
    return {text, 0};
}

FieldSelection AllDecodedFields() {
    FieldSelection all;
    for (const auto& field : kDecodedFields) {
        // The pointers refer to the constant table, which lasts for the whole program, so a
        // selection never dangles.
        all.fields.push_back(&field);
    }
    return all;
}

bool ParseFieldList(std::string_view list, FieldSelection& selection, std::string& error) {
    FieldSelection parsed;
    // The bound is <= so that an empty list and a trailing comma get one more pass with an empty
    // name, which is refused. After the last name, at becomes size + 1 and the loop ends.
    for (std::size_t at = 0; at <= list.size();) {
        std::size_t comma = list.find(',', at);
        if (comma == std::string_view::npos) {
            comma = list.size();
        }
        const std::string_view name = list.substr(at, comma - at);
        at = comma + 1;
        const DecodedField* found = nullptr;
        for (const auto& field : kDecodedFields) {
            // The match is exact: case counts, and spaces around a name are not trimmed.
            if (name == field.name) {
                found = &field;
            }
        }
        if (found == nullptr) {
            error = (name.empty() ? std::string("an empty field name")
                                  : "unknown field '" + std::string(name) + "'") +
                    "; the fields are: " + ValidNames();
            return false;
        }
        for (const DecodedField* f : parsed.fields) {
            if (f == found) {
                error = "field '" + std::string(name) + "' is named twice";
                return false;
            }
        }
        parsed.fields.push_back(found);
    }
    // Assigned only once the whole list has passed, so a failed parse leaves the caller's
    // selection as it was.
    selection = std::move(parsed);
    return true;
}

RealTexts::RealTexts() {
    // A NaN's bits: only finite values are looked up, so no entry is found
    // before it is made.
    for (Entry& e : entries_) {
        e.bits = 0x7FF8'0000'0000'0001;
    }
}

char* RealTexts::Write(double value, char* out) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    // The top 8 bits of the product pick one of 256 entries. Two values that land on the same
    // entry simply replace each other, which costs a new conversion but never gives a wrong text.
    Entry& e = entries_[(bits * 0x9E37'79B9'7F4A'7C15) >> (64 - kIndexBits)];
    // Bits are compared, not values, so 0.0 and -0.0 stay apart and keep their own texts "0" and
    // "-0".
    if (e.bits != bits) {
        e.bits = bits;
        e.size = static_cast<std::uint8_t>(
            std::to_chars(e.text, e.text + sizeof e.text, value).ptr - e.text);
    }
    // The whole entry: a writer's buffer has room for the longest real here.
    std::memcpy(out, e.text, sizeof e.text);
    return out + e.size;
}

// Each record byte can belong to one field only, so ops must not hold the same field twice;
// ParseFieldList refuses such a list. The limit keeps field numbers within FieldSet's 128 bits and
// below kNoField.
void ReusedLine::Place(std::span<const FieldWriteOp> ops) {
    if (ops.size() > kMaxFields) {
        throw std::length_error("too many fields for one line");
    }
    // Stands in for a record so that FieldBits can be asked where a field's bytes lie; only the
    // positions are used, not the contents.
    static const char zero[sizeof(DecodedTelemetry)] = {};
    fieldAt_.fill(kNoField);
    for (std::size_t i = 0; i < ops.size(); ++i) {
        const std::string_view bits = FieldBits(ops[i].kind, zero, ops[i].offset);
        const auto at = static_cast<std::size_t>(bits.data() - zero);
        std::fill_n(fieldAt_.begin() + static_cast<std::ptrdiff_t>(at), bits.size(),
                    static_cast<std::uint8_t>(i));
    }
    fields_ = ops.size();
    textAt_.assign(ops.size() + 1, 0);
    line_.clear();
    // Makes the next Put write every field, since the old line and offsets no longer fit the new
    // fields.
    valid_ = false;
}

template <typename Write> char* ReusedLine::Put(const char* record, char* out, Write write) {
    const char* last = reinterpret_cast<const char*>(record_.data());
    char* const start = out;
    if (!valid_) {
        for (std::size_t i = 0; i < fields_; ++i) {
            textAt_[i] = static_cast<std::uint32_t>(out - start);
            out = write(i, out);
        }
    } else {
        // The fields whose bytes changed, byte by changed byte.
        FieldSet rewrite{};
        for (std::size_t w = 0; w < kWords; ++w) {
            // A nonzero byte in the XOR marks a byte that differs from the last record.
            std::uint64_t diff = Load<std::uint64_t>(last, w * 8) ^ Load<std::uint64_t>(record, w * 8);
            while (diff != 0) {
                const auto bit = static_cast<unsigned>(std::countr_zero(diff));
                // Bit 19 gives byte 2 of the word, which relies on the lowest byte coming first in
                // memory. The mask below then clears bits 16 to 23, so each changed byte is looked
                // up once.
                const std::uint8_t field = fieldAt_[w * 8 + bit / 8];
                // Padding, unselected fields and element 0 of the arrays belong to no field, so
                // their changes are ignored.
                if (field != kNoField) {
                    rewrite[field / 64] |= std::uint64_t{1} << (field % 64);
                }
                diff &= ~(std::uint64_t{0xFF} << (bit & ~7u));
            }
        }
        std::uint32_t copied = 0; // of the last line, up to here
        std::size_t shifted = 0;  // the fields whose place is already moved
        std::int64_t shift = 0;   // how far the rest of the line has moved
        const auto place = [&](std::size_t upTo) {
            for (; shifted < upTo; ++shifted) {
                textAt_[shifted] = static_cast<std::uint32_t>(textAt_[shifted] + shift);
            }
        };
        for (std::size_t k = 0; k < rewrite.size(); ++k) {
            // Clearing the lowest set bit each time visits the fields in ascending order, which
            // the left-to-right copying depends on.
            for (std::uint64_t set = rewrite[k]; set != 0; set &= set - 1) {
                const std::size_t i = k * 64 + static_cast<std::size_t>(std::countr_zero(set));
                // Both offsets still refer to the last line, because place has moved only the
                // fields before this one. They must be read before textAt_[i] is overwritten.
                const std::uint32_t from = textAt_[i];
                const std::uint32_t to = textAt_[i + 1];
                std::memcpy(out, line_.data() + copied, from - copied);
                out += from - copied;
                place(i);
                textAt_[i] = static_cast<std::uint32_t>(out - start);
                shifted = i + 1;
                out = write(i, out);
                // Shift becomes the new end minus the old end. If ",100,200,300" changes its
                // middle field to 12345, that field ends at 10 instead of 8, shift is 2, and the
                // third field's start moves from 8 to 10.
                shift += (out - start) - static_cast<std::int64_t>(to + shift);
                copied = to;
            }
        }
        const auto end = static_cast<std::uint32_t>(line_.size());
        // The unchanged tail after the last rewritten field; with no change at all, this copies
        // the whole line.
        std::memcpy(out, line_.data() + copied, end - copied);
        out += end - copied;
        place(fields_);
    }
    textAt_[fields_] = static_cast<std::uint32_t>(out - start);
    // The line is kept as a private copy, so the caller may alter or reuse its buffer before the
    // next call.
    line_.assign(start, out);
    std::memcpy(record_.data(), record, record_.size());
    valid_ = true;
    return out;
}

DecodedJsonWriter::DecodedJsonWriter(const FieldSelection& selection) {
    // Room for the two braces. The opening one is normally part of the first key and so counted
    // twice, but an empty selection needs both.
    maxSize_ = 2 + kSlack;
    for (const DecodedField* field : selection.fields) {
        const std::string key = (ops_.empty() ? "{\"" : ",\"") + std::string(field->name) + "\":";
        ops_.push_back(OpFor(*field, key));
        maxSize_ += key.size() + MaxJsonValueSize(field->kind);
    }
    line_.Place(ops_);
}

char* DecodedJsonWriter::Write(const DecodedTelemetry& decoded, char* out) {
    const char* record = RecordBytes(decoded);
    // With no fields there is no first key to carry the opening brace.
    if (ops_.empty()) {
        *out++ = '{';
    }
    out = line_.Put(record, out, [&](std::size_t i, char* at) {
        const FieldWriteOp& op = ops_[i];
        // Copies all 32 bytes whatever the key's length; the value, the next field or the slack
        // takes up the surplus.
        std::memcpy(at, op.key, sizeof op.key);
        return WriteValueJson(op.kind, record, op.offset, &reals_, at + op.keyLength);
    });
    *out++ = '}';
    return out;
}

// Only the pointers are copied, so the DecodedField objects must outlive the writer: Header reads
// their names later.
DecodedCsvWriter::DecodedCsvWriter(const FieldSelection& selection) : fields_(selection.fields) {
    maxSize_ = kSlack;
    for (const DecodedField* field : fields_) {
        ops_.push_back(OpFor(*field, ""));
        maxSize_ += MaxCsvCellsSize(field->kind);
    }
    line_.Place(ops_);
}

void DecodedCsvWriter::Header(std::string& line) const {
    for (const DecodedField* field : fields_) {
        // For a single value first and last are equal, so the loop runs once and adds the plain
        // name without a number.
        const std::size_t last = IsArray(field->kind) ? kLastModeIndex : kFirstModeIndex;
        for (std::size_t i = kFirstModeIndex; i <= last; ++i) {
            line += ',';
            line += field->name;
            if (IsArray(field->kind)) {
                line += std::to_string(i);
            }
        }
    }
}

namespace {

// One field's CSV cells, each after its comma.
char* WriteCellsCsv(const FieldWriteOp& op, const char* record, RealTexts& reals, char* out) {
    if (op.kind == FieldKind::Text) {
        *out++ = ',';
        return WriteCsvText(TextAt(record, op.offset), out);
    }
    const std::size_t last = IsArray(op.kind) ? kLastModeIndex : kFirstModeIndex;
    // A single value also runs once, with an index that WriteNumber ignores for its kind. A
    // non-finite real adds nothing after its comma, leaving the cell empty.
    for (std::size_t i = kFirstModeIndex; i <= last; ++i) {
        *out++ = ',';
        out = WriteNumber(op.kind, record, op.offset, i, "", &reals, out);
    }
    return out;
}

} // namespace

char* DecodedCsvWriter::Write(const DecodedTelemetry& decoded, char* out) {
    const char* record = RecordBytes(decoded);
    // Each field's text includes its leading comma, so Put can copy or replace fields without
    // handling separators.
    return line_.Put(record, out,
                     [&](std::size_t i, char* at) { return WriteCellsCsv(ops_[i], record, reals_, at); });
}

std::string DecodedFieldJson(const DecodedField& field, const DecodedTelemetry& decoded) {
    // The slack is needed even for one value: a one-digit integer is still written as a 4-byte
    // copy.
    std::string out(MaxJsonValueSize(field.kind) + kSlack, '\0');
    const char* end = WriteValueJson(field.kind, RecordBytes(decoded), OffsetOf(field), nullptr, out.data());
    out.resize(static_cast<std::size_t>(end - out.data()));
    return out;
}

std::string DecodedTelemetryJson(const DecodedTelemetry& decoded) {
    // The writer changes its stored line on every call, so each thread gets its own, built on
    // first use and kept for later calls.
    thread_local DecodedJsonWriter writer(AllDecodedFields());
    std::string out(writer.MaxSize(), '\0');
    out.resize(static_cast<std::size_t>(writer.Write(decoded, out.data()) - out.data()));
    return out;
}

void DecodedTelemetryCsvHeader(std::string& line) {
    std::string header;
    DecodedCsvWriter(AllDecodedFields()).Header(header);
    // Header puts a comma before every name; starting at position 1 drops the first one.
    line.append(header, 1);
    line += "\r\n";
}

void DecodedTelemetryCsvRow(const DecodedTelemetry& decoded, std::string& line) {
    thread_local DecodedCsvWriter writer(AllDecodedFields());
    const std::size_t at = line.size();
    // Makes room for the largest row plus CR and LF after whatever the line already holds.
    line.resize(at + writer.MaxSize() + 2);
    char* end = writer.Write(decoded, line.data() + at);
    // Removes the comma before the first cell. Everything after it moves back one byte, so end
    // must step back too before the line end is written.
    line.erase(at, 1);
    --end;
    *end++ = '\r';
    *end++ = '\n';
    line.resize(static_cast<std::size_t>(end - line.data()));
}
