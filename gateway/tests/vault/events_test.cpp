/*
 * Drives the vault manager through vault_fixture and checks what its events leave behind. A step
 * is posted and then drained before the next one, so results follow step order. Most sequences are
 * checked against a table through five views: the fixture's one-line summary of stores, products,
 * model counts, bindings and models, plus the recorded MQTT topics, the hook messages and the
 * captured log lines. The other tests compare patched documents with what nlohmann's own patch
 * makes of them. They also cover patches handed back through spent_patches, escaping in log text,
 * events posted before init, and posting that returns before the event runs.
 */
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "morvex/device/handle/spent_patches.hpp"
#include "morvex/testing/log_capture.hpp"
#include "vault/vault_fixture.hpp"

namespace {

using morvex::gateway::vault::testing::json;
using morvex::gateway::vault::testing::magnitude_patch;
using morvex::gateway::vault::testing::vault_fixture;

// One event a line: "add <serial> <tag> <model>", "remove <serial> <tag>", "update <serial> <tag>"
// (a patch of every channel), "badpatch", "objpatch" (a patch that is not an array) or
// "badexhaustive" (a good device patch, a failing exhaustive one) with serial and tag.
void run_step(vault_fixture& f, const std::string& step) {
    // Missing words leave their strings empty, so "badpatch S1 usbvesko" has an empty model, which
    // only add reads.
    std::istringstream in(step);
    std::string op, serial, tag, model;
    in >> op >> serial >> tag >> model;
    // The device documents hold a temperature channel but no missing one, so the failing patch's
    // replace has no target and the library rejects it.
    const json good = magnitude_patch({"temperature"}, 2.5);
    const json failing = magnitude_patch({"missing"}, 2.5);
    if (op == "add") {
        f.add(serial, tag, model);
    } else if (op == "remove") {
        f.remove(serial, tag);
    } else if (op == "update") {
        f.update(serial, tag, good, good);
    } else if (op == "badpatch") {
        f.update(serial, tag, failing, good);
    } else if (op == "objpatch") {
        f.update(serial, tag, json::object(), good);
    } else if (op == "badexhaustive") {
        f.update(serial, tag, good, failing);
    } else {
        FAIL() << "unknown step " << step;
    }
    // Draining after every step is what lets the cases expect topics, hooks and logs in step
    // order.
    f.drain();
}

struct log_line {
    std::string level;
    std::string text;
};

// One table row: the step lines, the expected summary, MQTT topics and hook messages in full, and
// three looser log checks.
struct event_case {
    std::string name;
    std::vector<std::string> steps;
    std::string summary;
    std::vector<std::string> topics;
    std::vector<std::string> messages;
    // Matched as a subsequence, so lines the code adds in between do not break a case.
    std::vector<log_line> logs;       // in this order, among others
    std::vector<std::string> once;    // exactly one line holds it
    std::vector<std::string> absent;  // no line holds it
};

// Shared by the cases that leave no device stored: they append their own bound and models parts.
// Two cases instead cut it before "counts", because zero counts stay as keys, as in usb{M=0}.
const std::string nothing_stored =
    "usb[] xusb[] lum[] xlum[] hub[] | products usb[] xusb[] lum[] xlum[] hub[] | counts usb{} lum{} hub{} | ";
// Order of parts: device stores, then exhaustive stores, for usb, lumivane and hub; then product
// names per store; then model counts per family; then each serial's bound tag and model.
const std::string s1_on_usb =
    "usb[S1] xusb[S1] lum[] xlum[] hub[] | products usb[M] xusb[M] lum[] xlum[] hub[] | counts usb{M=1} lum{} hub{} "
    "| bound{S1=usbvesko} models{S1=M}";
// An accepted add of a device on a known non-hub tag publishes these three topics, in this order.
const std::vector<std::string> s1_added{"events/S1", "meta/S1", "values/S1"};

// Joins topic lists in order, for sequences that publish the same triple more than once.
std::vector<std::string> concat(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Each row replays its steps on a fresh fixture. Worked example, "two devices of one model": S1
// and S2 both count under M. Removing S1 drops usb{M} from 2 to 1, so product M stays. The remove
// publishes only events/S1, and "removed usb product model(M)" never appears. Re-adding on another
// tag first evicts the old binding, which shows up as a remove_event and an extra events topic
// between the two add triples.
const std::vector<event_case> cases{
    {"first add on usb stores four documents and counts the model",
     {"add S1 usbvesko M"},
     s1_on_usb,
     s1_added,
     {"add_event S1"},
     {{"info", "added device(S1) on interface(usbvesko)"}, {"info", "added usb product model(M)"}},
     {},
     {}},
    {"repeat add on the same tag replaces and runs the hooks again, count kept",
     {"add S1 usbvesko M", "add S1 usbvesko M"},
     s1_on_usb,
     concat({s1_added, s1_added}),
     {"add_event S1", "add_event S1"},
     {},
     {"added usb product model(M)"},
     {"evicting"}},
    {"two devices of one model keep the products until the last goes",
     {"add S1 usbvesko M", "add S2 usbvesko M", "remove S1 usbvesko"},
     "usb[S2] xusb[S2] lum[] xlum[] hub[] | products usb[M] xusb[M] lum[] xlum[] hub[] | counts usb{M=1} lum{} "
     "hub{} | bound{S2=usbvesko} models{S2=M}",
     {"events/S1", "meta/S1", "values/S1", "events/S2", "meta/S2", "values/S2", "events/S1"},
     {"add_event S1", "add_event S2", "remove_event S1"},
     {{"info", "removed device(S1) on interface(usbvesko)"},
      {"info", "removed exhaustive device(S1) on interface(usbvesko)"}},
     {"added usb product model(M)"},
     {"removed usb product model(M)"}},
    {"the last device of a model erases its products and leaves the count at zero",
     {"add S1 usbvesko M", "add S2 usbvesko M", "remove S1 usbvesko", "remove S2 usbvesko", "remove S2 usbvesko"},
     "usb[] xusb[] lum[] xlum[] hub[] | products usb[] xusb[] lum[] xlum[] hub[] | counts usb{M=0} lum{} hub{} | "
     "bound{} models{}",
     {"events/S1", "meta/S1", "values/S1", "events/S2", "meta/S2", "values/S2", "events/S1", "events/S2"},
     {"add_event S1", "add_event S2", "remove_event S1", "remove_event S2"},
     {{"info", "removed usb product model(M)"}, {"trace", "cannot remove: device(S2): current interface not found"}},
     {"removed usb product model(M)"},
     {"already zero"}},
    {"a usb device re-appearing on a hub is evicted from usb first",
     {"add S1 usbvesko M", "add S1 veskonet:H1 M"},
     "usb[] xusb[] lum[S1] xlum[S1] hub[] | products usb[] xusb[] lum[M] xlum[M] hub[] | counts usb{M=0} lum{M=1} "
     "hub{} | bound{S1=veskonet:H1} models{S1=M}",
     concat({s1_added, {"events/S1"}, s1_added}),
     {"add_event S1", "remove_event S1", "add_event S1"},
     {{"info", "device(S1) re-appearing on interface(veskonet:H1), evicting from interface(usbvesko)"},
      {"info", "removed device(S1) on interface(usbvesko)"},
      {"info", "removed usb product model(M)"},
      {"info", "added device(S1) on interface(veskonet:H1)"},
      {"info", "added lumivane product model(M)"}},
     {},
     {}},
    {"a device moving between two hubs is two tags",
     {"add S1 veskonet:H1 M", "add S1 veskonet:H2 M"},
     "usb[] xusb[] lum[S1] xlum[S1] hub[] | products usb[] xusb[] lum[M] xlum[M] hub[] | counts usb{} lum{M=1} "
     "hub{} | bound{S1=veskonet:H2} models{S1=M}",
     concat({s1_added, {"events/S1"}, s1_added}),
     {"add_event S1", "remove_event S1", "add_event S1"},
     {{"info", "device(S1) re-appearing on interface(veskonet:H2), evicting from interface(veskonet:H1)"},
      {"info", "removed lumivane product model(M)"},
      {"info", "added lumivane product model(M)"}},
     {},
     {}},
    {"remove and update from another tag are refused",
     {"add S1 usbvesko M", "remove S1 veskonet:H1", "update S1 veskonet:H1"},
     s1_on_usb,
     s1_added,
     {"add_event S1"},
     {{"info", "cannot remove: device(S1) with interface(veskonet:H1): current interface(usbvesko) has precedence"},
      {"info",
       "unable to update device(S1) with interface(veskonet:H1): current interface(usbvesko) has precedence"}},
     {},
     {"removed device"}},
    {"an update of a serial never added only logs",
     {"update S9 usbvesko", "remove S9 usbvesko"},
     nothing_stored + "bound{} models{}",
     {},
     {},
     {{"trace", "unable to update device(S9) with interface(usbvesko): no bound interface"},
      {"trace", "cannot remove: device(S9): current interface not found"}},
     {},
     {"updated device"}},
    {"an update stores the patched documents and runs both updated hooks",
     {"add S1 usbvesko M", "update S1 usbvesko"},
     s1_on_usb,
     concat({s1_added, {"values/S1"}}),
     {"add_event S1", "update_value S1"},
     {{"trace", "updated device(S1) on interface(usbvesko)"}},
     {},
     {}},
    {"a patch that fails changes nothing and runs no hook",
     {"add S1 usbvesko M", "badpatch S1 usbvesko", "objpatch S1 usbvesko", "badexhaustive S1 usbvesko"},
     s1_on_usb,
     s1_added,
     {"add_event S1"},
     {{"warning", "unable to update device(S1) with interface(usbvesko): failed to apply patch("},
      {"warning", "unable to update device(S1) with interface(usbvesko): failed to apply patch(patch must be an array)"},
      {"warning", "unable to update device(S1) with interface(usbvesko): failed to apply patch("}},
     {},
     {"updated device(S1)"}},
    {"a hub is kept in the hub stores only and never reaches MQTT",
     {"add H1 lumivane:192.0.2.10:10395 HUBM", "update H1 lumivane:192.0.2.10:10395"},
     "usb[] xusb[] lum[] xlum[] hub[H1] | products usb[] xusb[] lum[] xlum[] hub[HUBM] | counts usb{} lum{} "
     "hub{HUBM=1} | bound{H1=lumivane:192.0.2.10:10395} models{H1=HUBM}",
     {},
     {"add_event H1"},
     {{"info", "added device(H1) on interface(lumivane:192.0.2.10:10395)"},
      {"info", "added lumivane hub product model(HUBM)"}},
     {},
     {"updated device", "unknown interface"}},
    {"a hub removed erases its document and product",
     {"add H1 lumivane:192.0.2.10:10395 HUBM", "remove H1 lumivane:192.0.2.10:10395"},
     nothing_stored.substr(0, nothing_stored.find("counts")) + "counts usb{} lum{} hub{HUBM=0} | bound{} models{}",
     {},
     {"add_event H1", "remove_event H1"},
     {{"info", "removed exhaustive lumivane hub device(H1) on interface(lumivane:192.0.2.10:10395)"},
      {"info", "removed lumivane hub product model(HUBM)"}},
     {},
     {}},
    {"a hub reached at another address is evicted from the first",
     {"add H1 lumivane:a:1 HUBM", "add H1 lumivane:b:1 HUBM"},
     "usb[] xusb[] lum[] xlum[] hub[H1] | products usb[] xusb[] lum[] xlum[] hub[HUBM] | counts usb{} lum{} "
     "hub{HUBM=1} | bound{H1=lumivane:b:1} models{H1=HUBM}",
     {},
     {"add_event H1", "remove_event H1", "add_event H1"},
     {{"info", "device(H1) re-appearing on interface(lumivane:b:1), evicting from interface(lumivane:a:1)"}},
     {},
     {}},
    {"a tag of no family records the binding and stores nothing",
     {"add S1 serialport M"},
     nothing_stored + "bound{S1=serialport} models{S1=M}",
     {},
     {},
     {{"warning", "unknown interface(serialport), ignoring"}},
     {},
     {"added device"}},
    {"a binding to a tag of no family still has precedence over known tags",
     {"add S1 serialport M", "update S1 usbvesko", "remove S1 usbvesko", "remove S1 serialport"},
     nothing_stored + "bound{S1=serialport} models{S1=M}",
     {},
     {},
     {{"info", "unable to update device(S1) with interface(usbvesko): current interface(serialport) has precedence"},
      {"info", "cannot remove: device(S1) with interface(usbvesko): current interface(serialport) has precedence"},
      {"warning", "unknown interface(serialport), ignoring"}},
     {},
     {}},
    {"an add from a known tag evicts a binding of no family",
     {"add S1 serialport M", "add S1 usbvesko M"},
     s1_on_usb,
     s1_added,
     {"add_event S1"},
     {{"info", "device(S1) re-appearing on interface(usbvesko), evicting from interface(serialport)"},
      {"warning", "unknown interface(serialport), ignoring"},
      {"info", "added device(S1) on interface(usbvesko)"}},
     {},
     {}},
    {"an add on the bound tag with another model moves the count",
     {"add S1 usbvesko M", "add S1 usbvesko N"},
     "usb[S1] xusb[S1] lum[] xlum[] hub[] | products usb[N] xusb[N] lum[] xlum[] hub[] | counts usb{M=0,N=1} lum{} "
     "hub{} | bound{S1=usbvesko} models{S1=N}",
     concat({s1_added, s1_added}),
     {"add_event S1", "add_event S1"},
     {{"info", "removed usb product model(M)"}, {"info", "added usb product model(N)"}},
     {},
     {}},
    {"a model change keeps the products another device still needs",
     {"add S1 usbvesko M", "add S2 usbvesko M", "add S1 usbvesko N"},
     "usb[S1,S2] xusb[S1,S2] lum[] xlum[] hub[] | products usb[M,N] xusb[M,N] lum[] xlum[] hub[] | counts "
     "usb{M=1,N=1} lum{} hub{} | bound{S1=usbvesko,S2=usbvesko} models{S1=N,S2=M}",
     {"events/S1", "meta/S1", "values/S1", "events/S2", "meta/S2", "values/S2", "events/S1", "meta/S1", "values/S1"},
     {"add_event S1", "add_event S2", "add_event S1"},
     {{"info", "added usb product model(N)"}},
     {},
     {"removed usb product model(M)"}},
    {"after model changes every remove brings each count back to zero",
     {"add S1 usbvesko M", "add S2 usbvesko M", "add S1 usbvesko N", "add S2 veskonet:H1 N", "remove S1 usbvesko",
      "remove S2 veskonet:H1"},
     nothing_stored.substr(0, nothing_stored.find("counts")) + "counts usb{M=0,N=0} lum{N=0} hub{} | bound{} models{}",
     {"events/S1", "meta/S1", "values/S1", "events/S2", "meta/S2", "values/S2", "events/S1", "meta/S1", "values/S1",
      "events/S2", "events/S2", "meta/S2", "values/S2", "events/S1", "events/S2"},
     {"add_event S1", "add_event S2", "add_event S1", "remove_event S2", "add_event S2", "remove_event S1",
      "remove_event S2"},
     {},
     {},
     {"already zero"}},
    {"serials and models holding slashes and tildes are added and removed by key",
     {"add A/B usbvesko X/v1", "add ~2 usbvesko X/v1", "add ~1 usbvesko X/v1", "remove A/B usbvesko",
      "remove ~2 usbvesko"},
     "usb[~1] xusb[~1] lum[] xlum[] hub[] | products usb[X/v1] xusb[X/v1] lum[] xlum[] hub[] | counts usb{X/v1=1} "
     "lum{} hub{} | bound{~1=usbvesko} models{~1=X/v1}",
     {"events/A/B", "meta/A/B", "values/A/B", "events/~2", "meta/~2", "values/~2", "events/~1", "meta/~1",
      "values/~1", "events/A/B", "events/~2"},
     {"add_event A/B", "add_event ~2", "add_event ~1", "remove_event A/B", "remove_event ~2"},
     {{"info", "removed device(A/B) on interface(usbvesko)"}, {"info", "removed device(~2) on interface(usbvesko)"}},
     {},
     {"removed usb product model"}},
};

// Whether the lines hold the expected ones in order (each "[level] ... text").
testing::AssertionResult holds_in_order(const std::vector<std::string>& lines, const std::vector<log_line>& wanted) {
    // The index only moves forward, so each wanted line must appear after the previous match.
    std::size_t at = 0;
    for (const auto& line : wanted) {
        const auto prefix = "[" + line.level + "]";
        // The rfind at position 0 is a starts-with test on the level prefix; the text may sit
        // anywhere after it.
        while (at < lines.size() && !(lines[at].rfind(prefix, 0) == 0 && lines[at].find(line.text) != std::string::npos)) {
            ++at;
        }
        if (at == lines.size()) {
            return testing::AssertionFailure() << "missing, in order: " << prefix << " " << line.text;
        }
        // Moving past the match stops one captured line from satisfying two wanted entries with
        // the same text.
        ++at;
    }
    return testing::AssertionSuccess();
}

// Counts lines, not occurrences: a line that holds the text twice adds one. This is what the once
// and absent lists rely on.
std::size_t lines_holding(const std::vector<std::string>& lines, const std::string& text) {
    std::size_t count = 0;
    for (const auto& line : lines) {
        count += line.find(text) != std::string::npos ? 1 : 0;
    }
    return count;
}

TEST(vault_events, sequences_leave_the_stores_counts_bindings_hooks_and_logs_they_must) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh capture and fixture per row keep each sequence from seeing the previous one's
        // stores, bindings or log lines.
        morvex::testing::log_capture capture;
        vault_fixture f;
        for (const auto& step : c.steps) {
            run_step(f, step);
        }
        EXPECT_EQ(f.summary(), c.summary);
        // After every sequence, the exhaustive store must bind each serial to the same interface
        // as the device store.
        EXPECT_EQ(f.vault->inspect().exhaustive_device_interface.copy(), f.vault->inspect().device_interface.copy());
        EXPECT_EQ(f.record.topics(), c.topics);
        EXPECT_EQ(f.record.messages(), c.messages);
        const auto lines = capture.lines();
        EXPECT_TRUE(holds_in_order(lines, c.logs));
        for (const auto& text : c.once) {
            EXPECT_EQ(lines_holding(lines, text), 1U) << text;
        }
        for (const auto& text : c.absent) {
            EXPECT_EQ(lines_holding(lines, text), 0U) << text;
        }
    }
}

// Each failure kind is checked on its own, right after an accepted add, so any leftover change
// would show against the snapshot.
TEST(vault_events, a_failed_patch_leaves_both_documents_as_they_were) {
    vault_fixture f;
    run_step(f, "add S1 usbvesko M");
    const auto device = f.vault->usb_devices();
    const auto exhaustive = f.vault->exhaustive_usb_devices();
    // "badexhaustive" carries a valid device patch, yet neither store may change. A failure in
    // either patch refuses the whole update.
    for (const auto* step : {"badpatch S1 usbvesko", "objpatch S1 usbvesko", "badexhaustive S1 usbvesko"}) {
        run_step(f, step);
        EXPECT_EQ(f.vault->usb_devices(), device) << step;
        EXPECT_EQ(f.vault->exhaustive_usb_devices(), exhaustive) << step;
    }
    // A good update after the failures still applies to both documents, so the refusals left
    // nothing half done.
    run_step(f, "update S1 usbvesko");
    EXPECT_EQ(f.vault->usb_devices()["S1"]["channels"]["temperature"]["value"]["magnitude"], 2.5);
    EXPECT_EQ(f.vault->exhaustive_usb_devices()["S1"]["channels"]["temperature"]["value"]["magnitude"], 2.5);
}

// Values go into the stored documents in place, reusing what the old value holds where its shape
// matches: whatever the shapes, each document must end as the library's patch makes it.
TEST(vault_events, replaced_values_of_any_shape_leave_the_documents_as_a_patch_would) {
    vault_fixture f;
    run_step(f, "add S1 usbvesko M");
    // Each value replaces the previous one, so consecutive entries move between shapes: more or
    // fewer members, a string turned into an object, arrays of equal and shorter length, and a
    // plain string.
    const std::vector<json> values{
        {{"magnitude", 21.5}, {"timestamp", "2026-01-02T03:04:05.678Z"}, {"unit", "°C"}},    // same members
        {{"error", "No Data"}, {"magnitude", nullptr}, {"timestamp", "t"}, {"unit", "°C"}},  // one more
        {{"magnitude", 7}, {"unit", ""}},                                                    // fewer, an integer
        {{"magnitude", 8}, {"unit", {{"nested", "x"}}}},  // a string becomes an object
        json::array({1, "two", json::object()}),          // an array
        json::array({3, "four", {{"k", 1}}}),             // of the same length
        json::array({5}),                                 // shorter
        "text",
        {{"magnitude", 22.25}, {"timestamp", "2026-01-02T03:04:06.000Z"}, {"unit", "°F"}},
    };
    for (const auto& value : values) {
        const json patch =
            json::array({{{"op", "replace"}, {"path", "/channels/temperature/value"}, {"value", value}}});
        // The expected result is built by applying the same patch to copies of the stored
        // documents with the library's own patch_inplace.
        auto device = f.vault->usb_devices()["S1"];
        auto exhaustive = f.vault->exhaustive_usb_devices()["S1"];
        device.patch_inplace(patch);
        exhaustive.patch_inplace(patch);
        f.update("S1", "usbvesko", patch, patch);
        f.drain();
        EXPECT_EQ(f.vault->usb_devices()["S1"], device) << value.dump();
        EXPECT_EQ(f.vault->exhaustive_usb_devices()["S1"], exhaustive) << value.dump();
    }
    // A member inside another one the same patch replaces: it applies only where it is still
    // there once the other has been replaced, as the library applies it.
    const auto nested = [](const json& outer) {
        return json::array({{{"op", "replace"}, {"path", "/channels/temperature/value"}, {"value", outer}},
                            {{"op", "replace"}, {"path", "/channels/temperature/value/magnitude"}, {"value", 2}}});
    };
    const auto before = f.vault->usb_devices();
    // With 5 as the outer value, the inner replace has no member to write into. The library
    // rejects the whole patch, so the store must equal the earlier snapshot.
    f.update("S1", "usbvesko", nested(5), nested(5));
    f.drain();
    EXPECT_EQ(f.vault->usb_devices(), before);
    // An object holding magnitude lets the inner replace apply, so the outcome is magnitude 2 with
    // unit x.
    f.update("S1", "usbvesko", nested({{"magnitude", 1}, {"unit", "x"}}), nested({{"magnitude", 1}, {"unit", "x"}}));
    f.drain();
    EXPECT_EQ(f.vault->usb_devices()["S1"]["channels"]["temperature"]["value"],
              json({{"magnitude", 2}, {"unit", "x"}}));
    EXPECT_EQ(f.vault->exhaustive_usb_devices()["S1"]["channels"]["temperature"]["value"],
              json({{"magnitude", 2}, {"unit", "x"}}));
}

// A patch that follows the paths of the document's previous one is written where that one went,
// without walking the document again. Whatever came between (a patch of other paths that
// replaces what the remembered values lie in, a patch applied to a copy, the device added
// again or removed), each document must end as the library's patch makes it.
TEST(vault_events, remembered_write_plans_follow_every_change_of_their_document) {
    vault_fixture f;
    run_step(f, "add S1 usbvesko M");
    const auto replace = [](const std::string& path, const json& value) {
        return json::array({{{"op", "replace"}, {"path", path}, {"value", value}}});
    };
    // Always the same single path, so each repeat follows its predecessor's paths, the case the
    // test's comment describes.
    const json value_patch = replace("/channels/temperature/value", {{"magnitude", 1.5}, {"unit", "°C"}});
    // Replaces the whole channel the value lies in, so the next value patch must land in the new
    // channel object.
    const json channel_patch = replace("/channels/temperature", {{"value", {{"magnitude", 9}}}, {"other", 1}});
    const json added_member = json::array({{{"op", "add"}, {"path", "/channels/extra"}, {"value", 1}}});
    // A step with run set performs that action and drains without a comparison. Any other step
    // sends its patch to both documents and compares them.
    struct step {
        const char* what;
        std::function<void()> run;
        json patch;  // applied to both documents, unless null
    };
    const std::vector<step> steps = {
        {"value", {}, value_patch},
        {"value again", {}, value_patch},
        {"the channel it lies in", {}, channel_patch},
        {"value after the channel", {}, value_patch},
        {"value again", {}, value_patch},
        {"an addition, on a copy", {}, added_member},
        {"value after the copy", {}, value_patch},
        {"added again", [&] { f.add("S1", "usbvesko", "M"); }, nullptr},
        {"value after the addition", {}, value_patch},
        {"removed and added",
         [&] {
             f.remove("S1", "usbvesko");
             f.add("S1", "usbvesko", "M");
         },
         nullptr},
        {"value after the removal", {}, value_patch},
    };
    for (const auto& each : steps) {
        if (each.run) {
            each.run();
            f.drain();
            continue;
        }
        // The expected documents are fresh copies of what the vault holds just before this step,
        // patched by the library.
        auto device = f.vault->usb_devices()["S1"];
        auto exhaustive = f.vault->exhaustive_usb_devices()["S1"];
        device.patch_inplace(each.patch);
        exhaustive.patch_inplace(each.patch);
        f.update("S1", "usbvesko", each.patch, each.patch);
        f.drain();
        EXPECT_EQ(f.vault->usb_devices()["S1"], device) << each.what;
        EXPECT_EQ(f.vault->exhaustive_usb_devices()["S1"], exhaustive) << each.what;
    }
}

// An applied update's patches go back to the source that gave them somewhere to go: the device
// patch with the values it replaced, the exhaustive one as it came. A patch that merged into
// another one while it waited, or one given without a place, does not come back.
TEST(vault_events, applied_patches_go_back_to_their_source_with_the_values_they_replaced) {
    vault_fixture f;
    run_step(f, "add S1 usbvesko M");
    // The pre-update magnitude, which the spent device patch should hold afterwards.
    const json stored = f.vault->usb_devices()["S1"]["channels"]["temperature"]["value"]["magnitude"];
    auto spent = std::make_shared<morvex::device::handle::spent_patches>();
    f.vault->update_device("S1", "usbvesko", magnitude_patch({"temperature"}, 31.5),
                           magnitude_patch({"temperature"}, 32.5), spent);
    f.drain();
    EXPECT_EQ(f.vault->usb_devices()["S1"]["channels"]["temperature"]["value"]["magnitude"], 31.5);
    EXPECT_EQ(f.vault->exhaustive_usb_devices()["S1"]["channels"]["temperature"]["value"]["magnitude"], 32.5);
    json device;
    json exhaustive;
    // After one accepted update, take yields the device patch carrying the values it replaced and
    // the exhaustive patch as it was given.
    ASSERT_TRUE(spent->take(device, exhaustive));
    EXPECT_EQ(device.at(0).at("value"), stored);
    EXPECT_EQ(device.at(0).at("path"), "/channels/temperature/value/magnitude");
    EXPECT_EQ(exhaustive, magnitude_patch({"temperature"}, 32.5));

    // Past the queue's bound, updates of one device merge: those come back to nobody.
    for (std::size_t i = 0; i < morvex::gateway::vault::event_queue::merge_from + 2; ++i) {
        f.vault->update_device("S1", "usbvesko", magnitude_patch({"temperature"}, static_cast<double>(i)),
                               magnitude_patch({"temperature"}, 0.0), i == 0 ? nullptr : spent);
    }
    f.drain();
    EXPECT_EQ(f.vault->usb_devices()["S1"]["channels"]["temperature"]["value"]["magnitude"],
              static_cast<double>(morvex::gateway::vault::event_queue::merge_from + 1));
    // Exactly one patch set comes back from this burst; a second take finds nothing.
    EXPECT_TRUE(spent->take(device, exhaustive));  // one of those that came before the bound
    EXPECT_FALSE(spent->take(device, exhaustive));
}

// Log text taken from events is shortened and escaped. Here the tag's control byte shows as \x01,
// and the 102-character serial keeps 64 characters, with its newline written as \x0A, followed by
// "...".
TEST(vault_events, outside_text_in_log_lines_is_cut_and_escaped) {
    morvex::testing::log_capture capture;
    vault_fixture f;
    const std::string serial = "S\n" + std::string(100, 'x');
    f.add(serial, "other\x01", "M");
    f.drain();
    EXPECT_TRUE(capture.contains("unknown interface(other\\x01), ignoring"));
    // The serial is bound to the unknown tag, so this usb update is refused, which produces the
    // logged line that carries the cut serial.
    f.update(serial, "usbvesko", json::array(), json::array());
    f.drain();
    EXPECT_TRUE(capture.contains("unable to update device(S\\x0A" + std::string(62, 'x') + "...) with interface"));
    EXPECT_FALSE(capture.contains("S\n"));
}

// With false, the fixture leaves the vault uninitialised; an add sent then must leave no device
// and no binding once init runs.
TEST(vault_events, events_before_init_are_discarded_with_their_bindings) {
    vault_fixture f(false);
    run_step(f, "add S1 usbvesko M");
    ASSERT_TRUE(f.vault->init_impl(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, f.record.mqtt_handle(),
                                   f.record.ws_handle()));
    EXPECT_EQ(f.summary(), nothing_stored + "bound{} models{}");
    run_step(f, "add S1 usbvesko M");
    EXPECT_EQ(f.summary(), s1_on_usb);
    // The remove erases the device but keeps the model's key, at zero.
    run_step(f, "remove S1 usbvesko");
    EXPECT_EQ(f.summary(), nothing_stored.substr(0, nothing_stored.find("counts")) +
                               "counts usb{M=0} lum{} hub{} | bound{} models{}");
}

// add_device takes its documents by copy and only posts the event, so the store stays empty until
// the drain and the caller's document is unchanged.
TEST(vault_events, posting_copies_the_arguments_and_returns_before_the_event_runs) {
    vault_fixture f;
    auto device = morvex::gateway::vault::testing::device_document("S1", "M", {"temperature"});
    const auto original = device;
    f.vault->add_device("S1", "usbvesko", "M", device, {}, device, {});
    EXPECT_EQ(device, original);
    EXPECT_EQ(f.vault->usb_devices(), json::object());
    f.drain();
    EXPECT_EQ(f.vault->usb_devices()["S1"], original);
}

}  // namespace
