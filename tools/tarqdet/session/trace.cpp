// The trace of a command's platform calls: read from netdtect as records once the command is
// done, each call's line written from its record, and shown as text or JSON.
#include "session/trace.h"

#include <charconv>
#include <cstdio>

#include "output/numbers.h"
#include "output/printable.h"
#include "output/status_names.h"
#include "session/netdtect_text.h"
#include "session/pairs.h"

namespace tarqdet {

namespace {

// Turns the platform-call records netdtect keeps into entries that own their data, then renders
// them as recording lines, JSON objects or rows under export headings. A capture has to be started
// before it is stopped: stopping copies the records and takes the export spans, and labels are
// worked out later from the two together. Line text is built from a record only when asked for, in
// three parts. JSON joins those parts, while the text report puts the status name between the
// answer and the holder.
std::string call_name(uint32_t kind) {
    switch (kind) {
        case ND_CALL_READ:
            return "read";
        case ND_CALL_WRITE:
            return "write";
        case ND_CALL_USAGE:
            return "usage";
        case ND_CALL_CLAIM:
            return "claim";
        default:
            return "unknown";
    }
}

// Appends `value` in lower-case hexadecimal, at least `width` digits, as the recording writes it.
void put_hex(std::string& text, uint64_t value, size_t width = 1) {
    // Sixteen digits hold the largest 64-bit value in base 16, so the conversion cannot run out of
    // room. It writes no terminator, so the length comes from the returned end.
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, value, 16).ptr;
    const auto count = static_cast<size_t>(end - digits);
    // Width only pads and never cuts: at width 4, 0xa30 gives 0a30 and 0x12345 gives 12345.
    text.append(count < width ? width - count : 0, '0').append(digits, end);
}

// " bus 1/0 port 0x0a30"
void put_bus_port(std::string& text, const NdCallRecord& call) {
    text += " bus ";
    put_hex(text, call.InterfaceType);
    text += '/';
    put_hex(text, call.BusNumber);
    text += " port 0x";
    put_hex(text, call.Port, 4);
}

}  // namespace

std::string HolderInfo::range() const {
    // Both ends are inclusive, hence the one added: 0xa68 to 0xa69 is a length of 2.
    return port_range(first, last - first + 1);
}

// A kind outside the four gives an empty text, so the whole line then begins with the status.
std::string TraceEntry::passed() const {
    std::string text;
    switch (call.Kind) {
        case ND_CALL_READ:
            // The trailing space makes this as long as "write" and "usage", so the bus columns
            // line up.
            text = "read ";
            put_bus_port(text, call);
            break;
        case ND_CALL_WRITE:
            text = "write";
            put_bus_port(text, call);
            text += " <- 0x";
            put_hex(text, call.Value, 2);
            break;
        case ND_CALL_USAGE:
            text = "usage";
            put_bus_port(text, call);
            text += " length 0x";
            // The meaning of Value depends on the kind: a length here, the data for a write.
            put_hex(text, call.Value);
            break;
        case ND_CALL_CLAIM:
            text = "claim records 0x";
            put_hex(text, call.Value);
            // Walks the entry's own copy, because call.Records is null once the entry has been
            // read.
            for (const NdResourceRecord& r : records) {
                text += " [";
                put_hex(text, r.InterfaceType);
                text += '/';
                put_hex(text, r.BusNumber);
                const std::pair<const char*, uint32_t> fields[] = {{" kind 0x", r.ResourceKind},
                                                                   {" start 0x", r.Start},
                                                                   {" length 0x", r.Length},
                                                                   {" attr 0x", r.Attributes}};
                for (const auto& [label, value] : fields) {
                    text += label;
                    put_hex(text, value);
                }
                text += ']';
            }
            break;
    }
    return text;
}

std::string TraceEntry::answer() const {
    std::string text;
    // A read's value is a result, so it appears here and not in passed(). Writes and claims add
    // only their status.
    if (call.Kind == ND_CALL_READ) {
        text = " -> 0x";
        put_hex(text, call.Value, 2);
    } else if (call.Kind == ND_CALL_USAGE) {
        text = call.Status == 0 ? " -> free" : " -> in-use";
    }
    text += " status 0x";
    put_hex(text, call.Status);
    return text;
}

std::string TraceEntry::held_by() const {
    if (!holder) {
        return "";
    }
    // This text is already netdtect's finished piece of the line, so it is returned without the
    // replacements below.
    if (!long_holder.empty()) {
        return long_holder;
    }
    // The recording's form: control characters and the comment sign become '_'.
    std::string owner = holder->owner;
    for (char& c : owner) {
        // Without the cast, a signed char of 0x80 or above would be negative, count as below 0x20
        // and be replaced.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '#') {
            c = '_';
        }
    }
    std::string text = " held 0x";
    put_hex(text, holder->first);
    text += "-0x";
    put_hex(text, holder->last);
    return text + " by " + (owner.empty() ? std::string(kUnnamedHolder) : owner);
}

namespace {

// Reads the record of the platform call at `index` of netdtect's trace into `entry`, all but its
// label (which needs the spans of the whole run).
void read_trace_entry(size_t index, TraceEntry& entry) {
    NdTraceCall(index, &entry.call);
    // The copy has to come before the pointer is cleared, as it is the entry's only hold on the
    // claim's records.
    entry.records.assign(entry.call.Records, entry.call.Records + entry.call.RecordCount);
    entry.call.Records = nullptr;  // netdtect's, valid only until the trace changes
    if (entry.call.HasHolder != 0) {
        const NdHolder& holder = entry.call.Holder;
        entry.holder = HolderInfo{holder.First, holder.Last, holder.Owner};
        // A name that fills the array up to its terminator may have been cut, so the full text is
        // fetched by index while the trace still stands.
        if (entry.holder->owner.size() + 1 >= sizeof holder.Owner) {
            entry.long_holder = read_text([index](char* buffer, size_t size) {
                return NdTraceLine(index, ND_LINE_HOLDER, buffer, size);
            });
        }
    }
}

}  // namespace

void TraceCapture::start() {
    // Trace and spans are both emptied here because a span's bounds are positions in the trace. If
    // old entries or spans stayed, calls would be labelled with the wrong export.
    NdTraceClear();
    NdTraceEnable(1);
    start_noting_exports();
    active_ = true;
}

std::vector<TraceEntry> TraceCapture::stop() {
    std::vector<TraceEntry> trace;
    // Stopping without a start, or twice, gives an empty trace and leaves the spans of the last
    // real stop in place.
    if (!active_) {
        return trace;
    }
    // Recording ends before the entries are counted, so the count and the indexes stay fixed while
    // they are read.
    NdTraceEnable(0);
    active_ = false;
    spans_ = stop_noting_exports();
    const size_t count = NdTraceCount();
    trace.resize(count);
    for (size_t index = 0; index < count; ++index) {
        TraceEntry& entry = trace[index];
        read_trace_entry(index, entry);
    }
    return trace;
}

CallLabel trace_label(const std::vector<TraceEntry>& trace, const std::vector<ExportSpan>& spans,
                      size_t index) {
    // The records go along separately because a claim's pair is found from its first record. The
    // index must be below the trace's size.
    return label_call(trace[index].call, trace[index].records, spans, index);
}

Json trace_to_json(const std::vector<TraceEntry>& trace, const std::vector<ExportSpan>& spans) {
    Json list = Json::array();
    for (size_t index = 0; index < trace.size(); ++index) {
        const TraceEntry& entry = trace[index];
        const CallLabel label = trace_label(trace, spans, index);
        Json call = {
            {"call", call_name(entry.call.Kind)},
            {"export", export_name(label, spans)},
            {"pair", label.pair ? Json(*label.pair) : Json(nullptr)},
            {"status", platform_status_name(entry.call.Status)},
            {"status_code", entry.call.Status},
            {"text", entry.line()},
        };
        if (entry.call.Kind == ND_CALL_CLAIM) {
            Json records = Json::array();
            for (const NdResourceRecord& r : entry.records) {
                records.push_back({{"interface_type", r.InterfaceType},
                                   {"bus_number", r.BusNumber},
                                   {"kind", r.ResourceKind},
                                   {"start", r.Start},
                                   {"length", r.Length},
                                   {"attributes", r.Attributes}});
            }
            call["records"] = records;
        } else {
            call["interface_type"] = entry.call.InterfaceType;
            call["bus_number"] = entry.call.BusNumber;
            call["port"] = entry.call.Port;
            // One field is stored under two keys: "length" for a usage check, "value" for the
            // other kinds that reach this branch.
            call[entry.call.Kind == ND_CALL_USAGE ? "length" : "value"] = entry.call.Value;
        }
        // Both keys are absent when no holder is known. The owner is given as stored, without the
        // '_' replacements of held_by().
        if (entry.holder) {
            call["owner"] = entry.holder->owner;
            call["held_range"] = entry.holder->range();
        }
        list.push_back(std::move(call));
    }
    return list;
}

std::string trace_text(const std::vector<TraceEntry>& trace, const std::vector<ExportSpan>& spans) {
    std::string text = "\nPlatform calls (" + std::to_string(trace.size()) + "):\n";
    std::optional<size_t> heading;  // the span whose heading was printed last
    for (size_t index = 0; index < trace.size(); ++index) {
        const TraceEntry& entry = trace[index];
        const CallLabel label = trace_label(trace, spans, index);
        // An empty heading differs from every span, even kNoSpan, so the first call always gets a
        // heading. Later ones appear only when the span changes.
        if (heading != label.span) {
            heading = label.span;
            text += "\n" + export_heading(label, spans) + "\n";
        }
        char pair[32];
        // The longer fixed text, "outside the pairs", has 17 characters, so padding to 18 keeps
        // the calls aligned.
        std::snprintf(pair, sizeof pair, "  %-18s ", pair_text(label.pair).c_str());
        text += pair + printable(entry.passed()) + printable(entry.answer()) + " (" +
                platform_status_name(entry.call.Status) + ")" + printable(entry.held_by()) + "\n";
    }
    return text;
}

}  // namespace tarqdet
