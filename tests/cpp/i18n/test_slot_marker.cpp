/*
 * Exercises the Slot markers that stand in for named Slots, the JSON list of Slot names, and the
 * JSON form of an error. Marker creation runs on a scripted random source whose draw counter
 * belongs to the test, so collisions can be forced and counted. Created markers also land in the
 * caller's argument map, where later names have to avoid them.
 */
#include <gtest/gtest.h>

#include <string>

#include "i18n/diagnostic_json.hpp"
#include "i18n/runtime/slot_marker.hpp"
#include "platform/digest/sha256.hpp"

using namespace zelto::i18n;

namespace {

// Random bytes that repeat `byte` for the first `repeats` draws, then count up.
RandomSource scripted(std::uint8_t byte, int repeats, int* draws) {
    // The lambda copies the pointer, not the counter, so copies of the source share one count and
    // the caller's int must outlive them.
    return [=](SlotRandom& out) -> zelto::expected<void, std::string> {
        int n = (*draws)++;
        // With (7, 1), draw 0 is all 7s, draw 1 all 1s and draw 2 all 2s.
        out.fill(n < repeats ? byte : static_cast<std::uint8_t>(n));
        return {};
    };
}

}  // namespace

TEST(SlotMarker, HasItsFixedFormWithRandomDigitsThenNameDigest) {
    SlotRandom bytes{};
    // Multiples of 17 are 0x00, 0x11 up to 0xff, so each byte shows as a doubled hex digit and a
    // swapped order would be visible.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 17);
    std::string marker = slot_marker(bytes, "link");
    // 13 for the prefix, 32 hex digits for 16 bytes, 1 underscore, 64 digest digits and 2 closing
    // underscores.
    EXPECT_EQ(marker.size(), 112u);
    EXPECT_EQ(marker, "__ZELTO_SLOT_00112233445566778899aabbccddeeff_" +
                          zelto::platform::digest::sha256_hex("link") + "__");
    EXPECT_TRUE(is_slot_marker(marker));
}

TEST(SlotMarker, RedrawsOnCollisionAndAddsSlotArguments) {
    SlotRandom first{};
    first.fill(7);
    // The first marker of "a" occurs in a compiled text, so it is drawn again;
    // "b" then must avoid the marker "a" received (it is an argument by then).
    std::string compiled = "x = " + slot_marker(first, "a");
    ArgumentMap args{{"name", {"str", "World"}}};
    int draws = 0;
    auto markers = make_slot_markers({"b", "a"}, {{"de", "y = z"}, {"en", compiled}}, args, scripted(7, 1, &draws));
    ASSERT_TRUE(markers) << markers.error().message;
    // Two draws for "a" and one for "b". Had "b" gone first, it would have used up the 7s and two
    // draws would have been enough.
    EXPECT_EQ(draws, 3);
    EXPECT_NE(markers->at("a"), slot_marker(first, "a"));
    EXPECT_EQ(args.at("a").type, "slot");
    EXPECT_EQ(args.at("a").value, markers->at("a"));
    EXPECT_EQ(args.at("b").value, markers->at("b"));
    EXPECT_EQ(args.at("name").value, "World");
}

TEST(SlotMarker, FailuresOfTheSource) {
    SlotRandom same{};
    same.fill(1);
    ArgumentMap args{{"x", {"str", slot_marker(same, "s")}}};  // every draw collides
    int draws = 0;
    // 1000 repeats outlast the retry limit, so no draw can escape the collision.
    auto collided = make_slot_markers({"s"}, {}, args, scripted(1, 1000, &draws));
    ASSERT_FALSE(collided);
    EXPECT_EQ(draws, 32);
    EXPECT_EQ(collided.error().code, "I18N_SLOT_MARKER_COLLISION");
    EXPECT_EQ(collided.error().message, "could not create a collision-free Slot marker");

    ArgumentMap none;
    auto failed = make_slot_markers({"s"}, {}, none, [](SlotRandom&) -> zelto::expected<void, std::string> {
        return zelto::unexpected(std::string("no entropy"));
    });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, "I18N_RANDOM");
    EXPECT_EQ(failed.error().message, "could not create a Slot marker: no entropy");

    // The system source gives different markers call after call.
    ArgumentMap a, b;
    // Each call gets its own map: in a shared one the first marker would already be an argument,
    // and the collision check alone could make the two differ.
    EXPECT_NE(make_slot_markers({"s"}, {}, a)->at("s"), make_slot_markers({"s"}, {}, b)->at("s"));
}

TEST(SlotNames, ReadAsASetAndComparedInByteOrder) {
    auto names = read_slot_names(" [\"b\", \"a\", \"b\"] ");
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, (SlotSet{"a", "b"}));

    for (const char* bad : {"{}", "[1]", "[\"a\"] x", "", "[\"a\""}) {
        auto r = read_slot_names(bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error().code, "I18N_SLOT_NAMES_JSON");
        // Searching back from position 0 can match only at the start, so this checks the prefix
        // and leaves the parser's detail open.
        EXPECT_EQ(r.error().message.rfind("invalid Slot-name set: ", 0), 0u) << r.error().message;
    }

    // The quote and newline in the name must come out escaped, and "a" sorts ahead of "b" despite
    // the order given.
    I18nError e = slot_set_error("msg.attr", {"b", "a\"\n"}, {});
    EXPECT_EQ(e.code, "I18N_SLOT_SET");
    EXPECT_EQ(e.message, R"(message msg.attr expected Slots {"a\"\n", "b"}, got {})");
}

TEST(DiagnosticJson, WritesEveryFieldInOrderWithNullsAndNotes) {
    // The space after \x01 ends the hex escape. Only the quote, backslash and control characters
    // are escaped in the output; é and the slash pass through.
    I18nError bare = I18nError::make("I18N_X", "say \"hi\"\\\n\x01 é/");
    EXPECT_EQ(write_diagnostic_json(bare),
              R"({"code":"I18N_X","message":"say \"hi\"\\\n\u0001 é/","path":null,"start":null,"end":null,)"
              R"("line":null,"column":null,"message_id":null,"related":[]})");

    I18nError placed = I18nError::make("I18N_DUPLICATE_MESSAGE", "message a is defined twice");
    placed.path = "app/en.ftl";
    placed.start = 10;
    placed.end = 11;
    placed.line = 2;
    placed.column = 1;
    placed.message_id = "a";
    // A start of 0 is a real offset and is written as 0, unlike the unset fields above, which
    // become null.
    placed.related.push_back({"previous definition is here", "app/en.ftl", 0, 1, 1, 1});
    EXPECT_EQ(write_diagnostic_json(placed),
              R"({"code":"I18N_DUPLICATE_MESSAGE","message":"message a is defined twice","path":"app/en.ftl",)"
              R"("start":10,"end":11,"line":2,"column":1,"message_id":"a","related":[{"message":)"
              R"("previous definition is here","path":"app/en.ftl","start":0,"end":1,"line":1,"column":1}]})");
}
