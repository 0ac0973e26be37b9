/*
 * Checks how parts, the song lists and logos that an offer names by hash, are taken from a peer,
 * stored, listed as missing and served to others. A part is only accepted while a session is
 * joined, a record names its hash and its bytes match that hash, so the tests join before they
 * add. Accepted song lists live in the session, accepted logos as files in the logos folder. The
 * last two fixtures follow the messages that ask the worker for a logo's texture.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hash.h"
#include "plugin/worker.h"
#include "share_parts.h"
#include "share_session.h"
#include "share_test_support.h"
#include "station.h"
#include "worker_channel_fixture.h"

namespace {

using namespace share_test;

// The UTF-8 form of U+FFFD, expected in place of a title byte that cannot be decoded.
const std::string R = "\xEF\xBF\xBD";

// Gives the tests a snapshot of the peer session and a short way to join with a single record.
class SharedParts : public ShareTest {
protected:
    // Returns a copy made under the lock, so a test can look at it without holding the lock. It is
    // empty when nobody is joined; callers that dereference it must have joined before.
    static std::optional<ShareSession> session() {
        std::lock_guard guard(peer_session().lock);
        return peer_session().session;
    }
    // A session whose only record names this song list and logo.
    static void join_naming(std::uint64_t part, std::uint64_t logo = 0x10) {
        // A failed ASSERT here returns from this helper only; the test that called it records the
        // failure and goes on.
        ASSERT_EQ(join_peer_at(offer_of({record(1, "One", logo, part)}), "Sam", 0), 1u);
    }
};

TEST_F(SharedParts, SongListPartsByContent) {
    const std::string two_songs = song_list_bytes(peer_songs(2));
    // Takes six bytes off the end while the count in front still says two, so the second song can
    // no longer be read in full.
    std::string count_two_one_song = two_songs.substr(0, two_songs.size() - (1 + 2 + 1 + 2));
    std::string bad_title = song_list_bytes({Song{"", "x\xFFy", "", 480}});
    struct Case {
        const char* what;
        std::string part;
        std::optional<std::size_t> songs; // none: refused
    };
    // An inflated list starts with a four-byte song count: four zero bytes are a valid empty list,
    // three bytes are too few to hold it. A count larger than the data can fill is refused,
    // whereas bytes left over after the last song do no harm.
    const Case cases[] = {
        {"two songs", zlib_compress(two_songs), 2},
        {"level 9 is as good", zlib_compress(two_songs, 9), 2},
        {"zero count", zlib_compress(std::string(4, '\0')), 0},
        {"inflates to 3 bytes", zlib_compress("abc"), std::nullopt},
        {"count 2, one song", zlib_compress(count_two_one_song), std::nullopt},
        {"bytes after the last song ignored", zlib_compress(two_songs + "tail"), 2},
        {"invalid title byte", zlib_compress(bad_title), 1},
        {"not zlib", std::string("\x01\x02\x03", 3), std::nullopt},
        {"3 bytes", "abc", std::nullopt},
        {"cut-off stream", zlib_compress(two_songs).substr(0, 10), std::nullopt},
        {"corrupt stream", "\x78\x9c\xff\xff\xff\xff", std::nullopt},
        {"empty", "", std::nullopt},
        {"huge count", zlib_compress(std::string("\xff\xff\xff\xff", 4) + std::string(60, 'x')), std::nullopt},
    };
    for (const Case& c : cases) {
        const std::uint64_t hash = hash64(c.part);
        // Each case joins anew with a record that names its hash, so a refusal can only come from
        // the content.
        join_naming(hash);
        EXPECT_EQ(add_part(hash, c.part), c.songs.has_value()) << c.what;
        // Copies the map, because the session snapshot it comes from is gone at the end of this
        // statement.
        const auto lists = session()->song_lists;
        EXPECT_EQ(lists.contains(hash), c.songs.has_value()) << c.what;
        if (c.songs && lists.contains(hash)) {
            EXPECT_EQ(lists.at(hash)->size(), *c.songs) << c.what;
        }
    }
    join_naming(hash64(zlib_compress(bad_title)));
    ASSERT_TRUE(add_part(hash64(zlib_compress(bad_title)), zlib_compress(bad_title)));
    // This session names a single song list, so begin() is the one just added.
    const Song song = session()->song_lists.begin()->second->at(0);
    EXPECT_EQ(song.title, "x" + R + "y");
    EXPECT_EQ(song.duration, 480u);
    EXPECT_TRUE(song.path.empty());
}

// Each step breaks one condition: no session, a hash that no record names, bytes that do not match
// a named hash, and a part one byte over the size limit.
TEST_F(SharedParts, RefusedByHashSizeOrSession) {
    const std::string part = zlib_compress(song_list_bytes(peer_songs(1)));
    EXPECT_FALSE(add_part(hash64(part), part)) << "no session";
    join_naming(0x99);
    EXPECT_FALSE(add_part(hash64(part), part)) << "no record names it";
    // Flipping the lowest bit gives a hash that the record and the call agree on but the bytes do
    // not have.
    join_naming(hash64(part) ^ 1);
    EXPECT_FALSE(add_part(hash64(part) ^ 1, part)) << "named, but its bytes hash to another value";
    const std::string huge(MAX_PART_BYTES + 1, 'x');
    join_naming(hash64(huge));
    EXPECT_FALSE(add_part(hash64(huge), huge));
    // Refused parts must leave nothing behind in the session.
    EXPECT_TRUE(session()->song_lists.empty());
}

TEST_F(SharedParts, InflationStopsAtItsBound) {
    const std::string big(3 * 65536 + 17, 'z');
    const std::string stream = zlib_compress(big);
    // Reaching the bound is not an error: the stream holds 196625 bytes, and the first 1000 come
    // back. The next call puts the bound at 65536, and the last one puts it one byte beyond the
    // end, where the whole text must return.
    EXPECT_EQ(inflate_bounded(stream, 1000)->size(), 1000u);
    EXPECT_EQ(inflate_bounded(stream, 65536)->size(), 65536u);
    EXPECT_EQ(*inflate_bounded(stream, big.size() + 1), big);
    // A song list beyond 64 MiB is read up to the bound: its songs there count.
    std::string list = song_list_bytes(peer_songs(1));
    // The songs stand at the front, so cutting the list at the bound only loses zeros.
    list += std::string(MAX_SONG_LIST_BYTES, '\0');
    const std::string part = zlib_compress(list, 1);
    // The zeros compress well enough to stay within the part limit; otherwise the part would be
    // refused for its own size and the bound on inflation would not be reached.
    ASSERT_LE(part.size(), MAX_PART_BYTES);
    join_naming(hash64(part));
    EXPECT_TRUE(add_part(hash64(part), part));
}

TEST_F(SharedParts, LogoPartsAreCheckedAndStored) {
    const std::string big_png = std::string("\x89PNG", 4) + std::string(600000 - 4, 'x');
    // The record names the large file's hash as its logo, so only its content can get it refused.
    join_naming(0x20, hash64(big_png));
    EXPECT_FALSE(add_part(hash64(big_png), big_png)) << "beyond the shared logo size";
    const std::string png = make_png(256, 256, 3);
    EXPECT_FALSE(add_part(hash64(png), png)) << "no record has it as its logo";
    // Neither refusal may have written a file.
    EXPECT_TRUE(std::filesystem::is_empty(logos()));

    join_naming(0x20, hash64(png));
    EXPECT_FALSE(add_part(hash64(png) ^ 1, png));
    EXPECT_TRUE(add_part(hash64(png), png));
    // A stored logo is named after its hash in hex, which is how it is found again later.
    EXPECT_TRUE(std::filesystem::is_regular_file(logos() / (hex16(hash64(png)) + ".png")));
    // Looked up only after the part was added, with no second join in between.
    const StationRef station = snapshot_remote_stations().at(0);
    EXPECT_EQ(lock_station(*station)->logo, hash64(png)) << "the rebuild after the part shows the logo";
}

TEST_F(SharedParts, MissingHashesSortedAndUnique) {
    const std::string png = make_png(256, 256, 5);
    const std::uint64_t have_logo = cached_logo(png);
    publish_local_stations({new_station(3, true, "Mine")});
    ASSERT_EQ(join_peer_at(offer_of({record(1, "a", 0x50, 0x40), record(2, "b", 0x50, 0x30),
                                     record(3, "own id still counts", 0x60, 0x40), record(4, "d", have_logo, 0x70)}),
                           "", 0),
              4u);
    // Logos and song lists are merged into one ascending list. 0x50 and 0x40 are each named twice
    // but appear once, and the logo already cached is left out. Record 3 shares its id with an own
    // station, yet its hashes are listed all the same.
    EXPECT_EQ(list_missing_parts(), (std::vector<std::uint64_t>{0x30, 0x40, 0x50, 0x60, 0x70}));
    // A logo whose name is a folder is still missing.
    std::filesystem::create_directories(logos() / (hex16(0x50) + ".png"));
    EXPECT_TRUE(is_logo_file_missing(0x50, logos()));
    EXPECT_FALSE(is_logo_file_missing(have_logo, logos()));
    leave_peer();
    EXPECT_TRUE(list_missing_parts().empty());
}

TEST_F(SharedParts, LogoCutShortIsMissingUntilItComesAgain) {
    const std::string png = make_png(256, 256, 6);
    const std::uint64_t hash = hash64(png);
    // Half of the image under the right name: a check that only looked for the file would take the
    // logo as present, and it would not be asked for again.
    platform::write_whole_file(logos() / path_from_utf8(hex16(hash) + ".png"), png.substr(0, png.size() / 2));
    join_naming(0x20, hash);
    EXPECT_TRUE(is_logo_file_missing(hash, logos()));
    // The list is sorted, and whether the image's hash lies above or below 0x20 depends on its
    // bytes, so min and max put the two in order.
    EXPECT_EQ(list_missing_parts(), (std::vector<std::uint64_t>{std::min<std::uint64_t>(0x20, hash),
                                                                 std::max<std::uint64_t>(0x20, hash)}));
    // The same part is accepted although a file of that name exists, and it replaces the short
    // one.
    ASSERT_TRUE(add_part(hash, png));
    EXPECT_FALSE(is_logo_file_missing(hash, logos()));
    EXPECT_EQ(list_missing_parts(), (std::vector<std::uint64_t>{0x20}));
}

TEST_F(SharedParts, AcceptedSongListLeavesTheMissingList) {
    const std::string part = zlib_compress(song_list_bytes(peer_songs(2)));
    const std::uint64_t logo = cached_logo(make_png(256, 256, 1));
    // Both records name the same logo and song list. The logo is cached already, so one hash is
    // missing, and adding that one part must fill both stations.
    ASSERT_EQ(join_peer_at(offer_of({record(1, "a", logo, hash64(part)), record(2, "b", logo, hash64(part))}), "", 0),
              2u);
    EXPECT_EQ(list_missing_parts(), (std::vector<std::uint64_t>{hash64(part)}));
    ASSERT_TRUE(add_part(hash64(part), part));
    EXPECT_TRUE(list_missing_parts().empty());
    for (const StationRef& station : snapshot_remote_stations()) {
        // Holds the station's lock for this round of the loop, so both checks see the same state.
        const LockedStation locked = lock_station(*station);
        EXPECT_EQ(locked->songs->size(), 2u);
        EXPECT_EQ(locked->logo, logo);
    }
}

// A part is looked up by hash among the own stations' logos and song lists. A logo is read from
// its file, a song list from memory, and with sharing off neither is given out.
TEST_F(SharedParts, ServedFromTheOwnStations) {
    const std::string png = make_png(256, 256, 9);
    const std::uint64_t logo = cached_logo(png);
    const std::string song_part = zlib_compress(song_list_bytes(peer_songs(3)));
    StationRef first = new_station(1, true, "One");
    StationRef second = new_station(2, true, "Two");
    // The lock taken by lock_station lasts until the end of the statement, so each of these lines
    // locks and unlocks by itself.
    lock_station(*first)->song_list_part = std::make_shared<const std::string>(song_part);
    lock_station(*second)->logo = logo;
    lock_station(*second)->song_list_part = std::make_shared<const std::string>(png); // logo comes first
    StationRef no_file = new_station(3, true, "Three");
    // A logo hash without a file in the cache.
    lock_station(*no_file)->logo = 0x1234;
    publish_local_stations({first, second, no_file});

    EXPECT_EQ(serve_part(hash64(song_part)), song_part);
    EXPECT_EQ(serve_part(logo), png);
    EXPECT_FALSE(serve_part(0x1234)) << "the logo file cannot be read";
    EXPECT_FALSE(serve_part(0x5555));
    EXPECT_EQ(serve_part(hash64("")), "") << "an empty part is found; the export reports it as 0";
    publish_share(false);
    EXPECT_FALSE(serve_part(logo));
    EXPECT_FALSE(serve_part(hash64(song_part)));
}

// Built on the worker channel fixture, so the test itself clears the share state and sets up a
// logos folder.
class LogoPartMessages : public WorkerChannelTest {};

TEST_F(LogoPartMessages, AnAcceptedLogoAsksTheWorkerForItsTexture) {
    ShareTest::clear();
    const auto folder = std::filesystem::temp_directory_path() /
                        ("palvoradio-share-logo-message-" + std::to_string(platform::current_process_id()));
    // Removes what an earlier run with the same process id may have left.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "palvoradio" / "logos");
    const auto previous = std::filesystem::current_path();
    // The logos folder is found relative to the working directory, so moving there keeps the
    // test's files apart from others.
    std::filesystem::current_path(folder);
    const std::string png = make_png(256, 256, 11);
    ASSERT_EQ(join_peer_at(offer_of({record(1, "a", hash64(png), 0x20)}), "", 0), 1u);
    // The results are kept in variables and checked only after the clean-up, because a failed
    // ASSERT leaves the test at once and would skip it.
    const bool accepted = add_part(hash64(png), png);
    const std::vector<WorkerMessage> messages = sent();
    ShareTest::clear();
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(accepted) << "a logo that a record names, 256 by 256, is taken";
    // One message and no other: accepting the part asks for the texture exactly once.
    ASSERT_EQ(message_names(messages), (std::vector<std::string>{"LoadLogo"}));
    EXPECT_EQ(std::get<worker_message::LoadLogo>(messages[0]).hash, hash64(png));
}

// A cached peer's logo without its texture file: taken before the worker
// ran, or its texture could not be written, or cached in an earlier game.
class PeerLogoTextures : public WorkerChannelTest {
protected:
    void SetUp() override {
        WorkerChannelTest::SetUp();
        // If the base fixture skipped the test, folder_ stays empty, and TearDown sees from that
        // there is nothing to undo.
        if (IsSkipped()) return;
        ShareTest::clear();
        // Remembered before the move below, so that TearDown can go back.
        previous_ = std::filesystem::current_path();
        // One folder per process and test: ctest runs them side by side, and
        // two processes may run the same test at once.
        folder_ = std::filesystem::temp_directory_path() /
                  ("palvoradio-share-" + std::to_string(platform::current_process_id()) + "-" +
                   std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_ / "palvoradio" / "logos");
        std::filesystem::current_path(folder_);
    }
    void TearDown() override {
        // SetUp stopped early: previous_ was not set either, so there is no directory to return
        // to.
        if (folder_.empty()) return;
        ShareTest::clear();
        // Fetching the messages also empties the queue, so none is left over for the next test.
        sent();
        // Must come before the removal, since Windows does not delete a directory that is some
        // process's working directory.
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(folder_);
    }
    // Picks out the LoadLogo hashes in the order they were sent and passes over other messages, so
    // a repeated ask shows as a repeated hash.
    static std::vector<std::uint64_t> asked(const std::vector<WorkerMessage>& messages) {
        std::vector<std::uint64_t> hashes;
        for (const WorkerMessage& message : messages)
            if (const auto* load = std::get_if<worker_message::LoadLogo>(&message)) hashes.push_back(load->hash);
        return hashes;
    }
    // The texture lies beside the logo's image under the same hex name, with a different
    // extension.
    static std::filesystem::path texture(std::uint64_t hash) {
        return ShareTest::logos() / (hex16(hash) + ".ttpf");
    }

private:
    std::filesystem::path previous_;
    std::filesystem::path folder_;
};

TEST_F(PeerLogoTextures, ACachedLogoWithoutTextureIsAskedForAtTheJoin) {
    const std::uint64_t bare = ShareTest::cached_logo(make_png(256, 256, 21));
    const std::uint64_t done = ShareTest::cached_logo(make_png(256, 256, 22));
    // The content need not be a real texture; a regular file under that name is enough.
    ASSERT_TRUE(platform::write_whole_file(texture(done), "texture"));
    ASSERT_EQ(join_peer_at(offer_of({record(1, "a", bare), record(2, "b", done), record(3, "c", bare),
                                     record(4, "not cached", 0x77)}),
                           "", 0),
              4u);
    EXPECT_EQ(asked(sent()), (std::vector<std::uint64_t>{bare})) << "once, and only the cached one without texture";
}

// Fetching the messages with sent() plays the worker that has handled them, and that is what
// allows the next poll to ask again.
TEST_F(PeerLogoTextures, AskedAgainOnlyOnceTheWorkerHandledTheLastAsk) {
    const std::uint64_t logo = ShareTest::cached_logo(make_png(256, 256, 23));
    ASSERT_EQ(join_peer_at(offer_of({record(1, "a", logo)}), "", 0), 1u);
    // The worker has not handled the message yet: polls do not ask again.
    EXPECT_EQ(list_missing_parts(), (std::vector<std::uint64_t>{0x20}));
    EXPECT_EQ(list_missing_parts(), (std::vector<std::uint64_t>{0x20}));
    // The one ask came from the join; the two polls after it added none.
    EXPECT_EQ(asked(sent()), (std::vector<std::uint64_t>{logo}));
    // Handled, and the texture still not there (the write failed): the next poll asks again.
    list_missing_parts();
    EXPECT_EQ(asked(sent()), (std::vector<std::uint64_t>{logo}));
    ASSERT_TRUE(platform::write_whole_file(texture(logo), "texture"));
    // The last ask was handled just above, so only the texture file keeps this poll from asking
    // again.
    list_missing_parts();
    EXPECT_TRUE(sent().empty()) << "the texture is there";
}

TEST_F(PeerLogoTextures, AFolderInPlaceOfTheTextureIsNoTexture) {
    const std::uint64_t logo = ShareTest::cached_logo(make_png(256, 256, 24));
    // The name exists but is a directory, so a plain test for existence would wrongly count the
    // texture as done.
    std::filesystem::create_directories(texture(logo));
    ASSERT_EQ(join_peer_at(offer_of({record(1, "a", logo)}), "", 0), 1u);
    EXPECT_EQ(asked(sent()), (std::vector<std::uint64_t>{logo}));
}

} // namespace
