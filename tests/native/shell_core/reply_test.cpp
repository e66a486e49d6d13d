/*
 * Tests how large replies reach a page outside the ordinary message channel. A reply's bytes are
 * written into a sealed memory file, checked, and mapped read-only. The mapping is held per page
 * under a random 16-hex-digit ticket until the page takes it. `AnswerOrder` makes sure such
 * replies and the small deliveries around them reach the page in the order they were begun, and it
 * drops whatever is left when the page is replaced. The tests also count open descriptors and
 * mappings to show nothing is left behind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <linux/magic.h>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/mman.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "shell/core/reply/answer_order.h"
#include "shell/core/reply/held_replies.h"
#include "shell/core/reply/sealed_file.h"
#include "shell/core/reply/wire.h"

namespace kv::shell {
namespace {

// Counts entries in /proc/self/fd. The iterator's own descriptor is included on every call, so two
// counts taken this way can be compared directly.
std::size_t open_descriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++n;
  return n;
}

// Counts lines in /proc/self/maps that name a memory file "kelvara-reply", the name the sealed
// reply files carry. Each line is one live mapping of such a file.
std::size_t mapped_reply_files() {
  std::FILE* maps = std::fopen("/proc/self/maps", "r");
  std::size_t n = 0;
  char line[4096];
  while (std::fgets(line, sizeof line, maps))
    if (std::string(line).find("memfd:kelvara-reply") != std::string::npos) ++n;
  std::fclose(maps);
  return n;
}

// A folder for a plain file that is not a memory file: the current one (the build's), else
// /var/tmp; none when both are on a file system in memory.
std::string plain_file_folder() {
  for (const char* folder : {".", "/var/tmp"}) {
    struct statfs fs {};
    if (::statfs(folder, &fs) == 0 && fs.f_type != TMPFS_MAGIC && fs.f_type != HUGETLBFS_MAGIC &&
        fs.f_type != RAMFS_MAGIC && ::access(folder, W_OK) == 0)
      return folder;
  }
  return {};
}

// A reply's text in a sealed file, made the way the shell makes one.
Result<UniqueFd> sealed_text(const std::string& text) {
  return make_sealed_file(text.size(), [&text](char* out) { std::memcpy(out, text.data(), text.size()); });
}

// Builds text of exactly `size` bytes: "[" and then repeated rows, cut to `size - 1` and closed
// with "]". The last byte is always "]", which the descriptor test checks after mapping.
std::string reply_text(std::size_t size) {
  std::string text = "[";
  while (text.size() < size - 1)
    text += "[1,2,0.5],";
  text.resize(size - 1);
  text += "]";
  return text;
}

// Tickets are zero-padded to 16 lower-case hex digits, so 0xabc is "0000000000000abc". Zero and
// the all-ones value both read back unchanged.
TEST(SharedReplyTicket, IsSixteenLowerCaseHexDigitsAndReadsBack) {
  for (std::uint64_t ticket : {std::uint64_t(0), std::uint64_t(0x0123456789abcdefULL), ~std::uint64_t(0)}) {
    const auto text = format_ticket(ticket);
    EXPECT_EQ(text.size(), 16u);
    EXPECT_EQ(parse_ticket(text), ticket) << text;
  }
  EXPECT_EQ(format_ticket(0xabcULL), "0000000000000abc");
}

// Parsing accepts only exactly 16 lower-case hex digits. A shorter or longer text, upper case, a
// non-hex letter, a leading blank, a sign or a "0x" prefix all give no ticket.
TEST(SharedReplyTicket, RefusesEveryOtherText) {
  for (const char* text : {"", "abc", "0123456789abcde", "0123456789abcdef0", "0123456789ABCDEF",
                           "0123456789abcdeg", " 123456789abcdef", "-123456789abcdef", "0x23456789abcdef"})
    EXPECT_EQ(parse_ticket(text), std::nullopt) << '"' << text << '"';
}

// A thousand draws in a row must all differ.
TEST(SharedReplyTicket, FreshTicketsDoNotRepeat) {
  std::set<std::uint64_t> seen;
  for (int i = 0; i < 1000; ++i)
    seen.insert(new_ticket());
  EXPECT_EQ(seen.size(), 1000u);
}

// A generator kept in the process would hand a forked copy of it the same tickets as the
// original; tickets drawn from the system's source differ.
TEST(SharedReplyTicket, AForkedProcessDrawsOtherTicketsThanItsParent) {
  // The parent draws once before forking, so any generator state kept in the process would already
  // be set up and copied into the child. Eight distinct tickets, four from each side, show the
  // draws are independent.
  new_ticket();
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::uint64_t tickets[4];
    for (auto& t : tickets)
      t = new_ticket();
    const bool written = ::write(pipe_ends[1], tickets, sizeof tickets) == ssize_t(sizeof tickets);
    ::_exit(written ? 0 : 1);
  }
  ::close(pipe_ends[1]);
  // The parent reads all four child tickets through the pipe before comparing. A short read fails
  // the test instead of comparing zeros.
  std::uint64_t theirs[4] = {};
  const ssize_t got = ::read(pipe_ends[0], theirs, sizeof theirs);
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_EQ(got, ssize_t(sizeof theirs));
  std::set<std::uint64_t> all(std::begin(theirs), std::end(theirs));
  for (int i = 0; i < 4; ++i)
    all.insert(new_ticket());
  EXPECT_EQ(all.size(), 8u);
}

// A reply held as the extension holds one: its text mapped from a sealed file.
HeldReplies::Reply held_reply(std::uint64_t ticket, const std::string& text) {
  auto file = sealed_text(text);
  EXPECT_TRUE(file.ok());
  auto bytes = SharedBytes::map(file.value().get(), text.size());
  EXPECT_TRUE(bytes.ok());
  return {ticket, std::move(bytes.value()), 0};
}

// A flood of queries puts hundreds of replies in the table before the page takes the first.
TEST(HeldReplies, EveryReplyInFlightIsTakenOnceWhateverTheirNumberAndOrder) {
  // Page 7 holds `in_flight` replies with tickets from 1000. Page 8 holds one reply under ticket
  // 1000 too, so the same ticket on two pages names two different replies.
  for (const std::size_t in_flight : {1u, 16u, 17u, 300u}) {
    SCOPED_TRACE(in_flight);
    HeldReplies table;
    for (std::uint64_t i = 0; i < in_flight; ++i) {
      auto reply = held_reply(1000 + i, "reply " + std::to_string(i));
      // `hold` takes the reply by reference and reports success. The refusal test shows that a
      // refused reply stays with the caller.
      ASSERT_TRUE(table.hold(7, reply)) << i;
    }
    // A neighbour page's replies are its own.
    auto other = held_reply(1000, "other page");
    ASSERT_TRUE(table.hold(8, other));
    EXPECT_EQ(table.count(7), in_flight);
    // Newest first, the order in which a page that awaits them all may take them.
    for (std::uint64_t i = in_flight; i-- > 0;) {
      // Each `take` returns the reply at most once, and a second take of the same ticket gives
      // nothing. Every mapping is released when its taken reply is destroyed, so after page 8's
      // take no reply file is mapped.
      auto taken = table.take(7, 1000 + i);
      ASSERT_TRUE(taken) << i;
      EXPECT_EQ(taken->bytes.view(), "reply " + std::to_string(i));
      EXPECT_FALSE(table.take(7, 1000 + i)) << "taken twice: " << i;
    }
    EXPECT_EQ(table.count(7), 0u);
    EXPECT_EQ(table.bytes(7), 0u);
    ASSERT_TRUE(table.take(8, 1000));
    EXPECT_EQ(mapped_reply_files(), 0u) << "a taken reply stays mapped";
  }
}

// Past its bound a page's table refuses the new reply (which then goes in the call's own
// reply) and keeps every older one; taking one makes room again.
TEST(HeldReplies, BeyondItsBytesAPageRefusesTheNewReplyAndKeepsTheOlderOnes) {
  // The bound is 25 bytes per page. Two 10-byte replies use 20, and a third would make 30, so it
  // is refused while both older ones stay held. A 26-byte reply is refused even on an empty page.
  // After one take, page 7 is back at 10 bytes and the third fits.
  HeldReplies table(25);
  const std::string ten(10, 'x');
  for (std::uint64_t t : {1u, 2u}) {
    auto reply = held_reply(t, ten);
    ASSERT_TRUE(table.hold(7, reply));
  }
  auto third = held_reply(3, ten);
  EXPECT_FALSE(table.hold(7, third));
  EXPECT_EQ(third.bytes.view(), ten) << "a refused reply is the caller's again";
  auto too_large = held_reply(9, std::string(26, 'y'));
  EXPECT_FALSE(table.hold(8, too_large)) << "larger than a whole page may hold";
  EXPECT_EQ(table.count(8), 0u);
  EXPECT_EQ(table.count(7), 2u);
  EXPECT_EQ(table.bytes(7), 20u);
  ASSERT_TRUE(table.take(7, 1));
  EXPECT_TRUE(table.hold(7, third));
  EXPECT_TRUE(table.take(7, 2));
  EXPECT_TRUE(table.take(7, 3));
}

// `drop` removes a page's whole table at once. All 20 mappings are released, and no ticket on that
// page can be taken afterwards.
TEST(HeldReplies, ADroppedPageLeavesNothingMapped) {
  HeldReplies table;
  for (std::uint64_t t = 0; t < 20; ++t) {
    auto reply = held_reply(t, "text");
    ASSERT_TRUE(table.hold(7, reply));
  }
  EXPECT_EQ(mapped_reply_files(), 20u);
  table.drop(7);
  EXPECT_EQ(table.count(7), 0u);
  EXPECT_FALSE(table.take(7, 3));
  EXPECT_EQ(mapped_reply_files(), 0u);
}

// A URL is within the origin when it equals the origin or continues with "/" right after it. A
// longer host such as "localhost.example" or "localhostx" does not count, and neither does another
// scheme. An empty origin matches nothing, not even an equal empty string.
TEST(SharedReplyOrigin, MatchesTheOriginAndPathsUnderItOnly) {
  const std::string_view origin = "kelvara://localhost";
  EXPECT_TRUE(within_origin("kelvara://localhost", origin));
  EXPECT_TRUE(within_origin("kelvara://localhost/results", origin));
  EXPECT_FALSE(within_origin("kelvara://localhost.example/results", origin));
  EXPECT_FALSE(within_origin("kelvara://localhostx", origin));
  EXPECT_FALSE(within_origin("https://localhost/", origin));
  EXPECT_FALSE(within_origin("about:blank", origin));
  EXPECT_FALSE(within_origin("", origin));
  EXPECT_FALSE(within_origin("kelvara://localhost", "")) << "no origin named, no page qualifies";
}

// After sealing, the file still reads back the full 100 KiB. Writing, shrinking, growing, mapping
// it shared and writable, and adding further seals all fail, so the receiver sees fixed bytes.
TEST(SharedReplyFile, HoldsTheBytesAndCannotBeChangedOnceSealed) {
  const auto text = reply_text(100 * 1024);
  auto file = sealed_text(text);
  ASSERT_TRUE(file.ok()) << file.error();
  const int fd = file.value().get();
  EXPECT_TRUE(check_sealed_file(fd, text.size()).ok());
  std::string back(text.size(), '\0');
  ASSERT_EQ(::pread(fd, back.data(), back.size(), 0), ssize_t(text.size()));
  EXPECT_EQ(back, text);
  EXPECT_EQ(::pwrite(fd, "x", 1, 0), -1) << "written after sealing";
  EXPECT_NE(::ftruncate(fd, 10), 0) << "shrunk after sealing";
  EXPECT_NE(::ftruncate(fd, off_t(text.size() + 10)), 0) << "grown after sealing";
  EXPECT_EQ(::mmap(nullptr, text.size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0), MAP_FAILED)
      << "mapped for writing after sealing";
  EXPECT_NE(::fcntl(fd, F_ADD_SEALS, 0), 0) << "the seals themselves are sealed";
}

// The size named in the message must equal the file's size exactly, and 0 is refused. A memory
// file missing any seal the check needs is reported as not sealed. Sealing only against shrinking
// and growing is not enough, since it can still be written.
TEST(SharedReplyFile, CheckRefusesAFileThatDoesNotMatchItsMessage) {
  const auto text = reply_text(70000);
  auto sealed = sealed_text(text);
  ASSERT_TRUE(sealed.ok());
  EXPECT_FALSE(check_sealed_file(sealed.value().get(), text.size() - 1).ok()) << "longer than named";
  EXPECT_FALSE(check_sealed_file(sealed.value().get(), text.size() + 1).ok()) << "shorter than named";
  EXPECT_FALSE(check_sealed_file(sealed.value().get(), 0).ok());

  UniqueFd unsealed(::memfd_create("unsealed", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  ASSERT_EQ(::ftruncate(unsealed.get(), off_t(text.size())), 0);
  EXPECT_EQ(check_sealed_file(unsealed.get(), text.size()).error(), "the file is not sealed");
  ASSERT_EQ(::fcntl(unsealed.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW), 0);
  EXPECT_EQ(check_sealed_file(unsealed.get(), text.size()).error(), "the file is not sealed")
      << "still writable";

  // A plain file on a disk, not in the temporary folder: on a tmpfs that would be a memory file.
  const std::string where = plain_file_folder();
  ASSERT_NE(where, "") << "neither the current folder nor /var/tmp is on a disk file system";
  const std::string name = where + "/kelvara-plain-reply-" + std::to_string(::getpid());
  UniqueFd plain(::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  ASSERT_GE(plain.get(), 0) << name << ": " << std::strerror(errno);
  ::unlink(name.c_str());
  ASSERT_EQ(::write(plain.get(), text.data(), text.size()), ssize_t(text.size()));
  // A disk file of the right size is still refused, with its own message. A pipe is refused too.
  EXPECT_EQ(check_sealed_file(plain.get(), text.size()).error(), "not a memory file");

  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  EXPECT_FALSE(check_sealed_file(pipe_ends[0], text.size()).ok());
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);
}

// The mapping of a reply over 3 MiB outlives the descriptor closed at the end of the block. Moving
// `SharedBytes` transfers the mapping and leaves the source with an empty view.
TEST(SharedReplyFile, MapsTheWholeReplyAfterItsDescriptorIsClosed) {
  const auto text = reply_text(3 * 1024 * 1024 + 17);
  SharedBytes bytes;
  {
    auto file = sealed_text(text);
    ASSERT_TRUE(file.ok());
    auto mapped = SharedBytes::map(file.value().get(), text.size());
    ASSERT_TRUE(mapped.ok()) << mapped.error();
    bytes = std::move(mapped.value());
  }
  EXPECT_EQ(bytes.view(), text);
  SharedBytes moved = std::move(bytes);
  EXPECT_EQ(bytes.view().size(), 0u) << "the moved-from mapping is empty";
  EXPECT_EQ(moved.view(), text);
}

// Each round makes, checks and maps a file through a duplicated descriptor, as a receiving side
// would get one. The descriptor and mapping counts after a thousand rounds match those before, so
// every round released both.
TEST(SharedReplyFile, LeavesNoDescriptorOrMappingBehindOverAThousandReplies) {
  const auto text = reply_text(80 * 1024);
  const std::size_t descriptors = open_descriptors();
  for (int i = 0; i < 1000; ++i) {
    auto file = sealed_text(text);
    ASSERT_TRUE(file.ok()) << file.error();
    ASSERT_TRUE(check_sealed_file(file.value().get(), text.size()).ok());
    UniqueFd received(::dup(file.value().get()));
    auto mapped = SharedBytes::map(received.get(), text.size());
    ASSERT_TRUE(mapped.ok());
    ASSERT_EQ(mapped.value().view().back(), ']');
  }
  EXPECT_EQ(open_descriptors(), descriptors);
  EXPECT_EQ(mapped_reply_files(), 0u);
}

// The numbers of a reply of rows are written straight into the file; it is sealed like a text,
// and neither a descriptor nor the writing's mapping is left over, also when the writing fails.
TEST(SharedReplyFile, FilledInPlaceHoldsTheNumbersAndLeavesNothingBehind) {
  // 3 × 40000 doubles make 960000 bytes, which the row check reads as 40000 rows of 3 numbers, 24
  // bytes each.
  std::vector<double> numbers(3 * 40000);
  for (std::size_t i = 0; i < numbers.size(); ++i)
    numbers[i] = double(i) * 0.25 - 7.0;
  const std::size_t size = numbers.size() * sizeof(double);
  const std::size_t descriptors = open_descriptors();
  for (int i = 0; i < 1000; ++i) {
    auto file = make_sealed_file(size, [&](char* out) { std::memcpy(out, numbers.data(), size); });
    ASSERT_TRUE(file.ok()) << file.error();
    ASSERT_TRUE(check_sealed_file(file.value().get(), size).ok());
    ASSERT_TRUE(check_reply_form(size, 3).ok());
    if (i == 0) {
      auto mapped = SharedBytes::map(file.value().get(), size);
      ASSERT_TRUE(mapped.ok());
      ASSERT_EQ(std::memcmp(mapped.value().view().data(), numbers.data(), size), 0);
      // The file is sealed once the fill returns, even when the caller wrote raw numbers instead
      // of text.
      EXPECT_EQ(::pwrite(file.value().get(), "x", 1, 0), -1) << "written after sealing";
    }
  }
  // An exception thrown by the fill passes out of `make_sealed_file`. A zero size gives an error
  // result. Neither case leaves a descriptor or a reply mapping behind.
  EXPECT_THROW(make_sealed_file(size, [](char*) { throw std::runtime_error("failed"); }), std::runtime_error);
  EXPECT_FALSE(make_sealed_file(0, [](char*) {}).ok());
  EXPECT_EQ(open_descriptors(), descriptors);
  EXPECT_EQ(mapped_reply_files(), 0u);
}

// Zero columns marks a text reply of any size. With columns, the size must be a whole number of
// rows of 8-byte numbers. For example, 16 bytes is not a row of 3 (24 bytes), and 25 is not a
// multiple of 8. 65 columns is refused even when the size holds whole rows.
TEST(SharedReplyForm, RowsMustBeWholeRowsOfNumbers) {
  EXPECT_TRUE(check_reply_form(7, 0).ok()) << "a text may have any size";
  EXPECT_TRUE(check_reply_form(24, 3).ok());
  EXPECT_TRUE(check_reply_form(8 * 9000, 1).ok());
  EXPECT_FALSE(check_reply_form(16, 3).ok());
  EXPECT_FALSE(check_reply_form(25, 1).ok());
  EXPECT_FALSE(check_reply_form(8 * 65 * 2, 65).ok()) << "no reply has rows that wide";
}

// Each `note` makes a delivery that records its name when run, so `seen` shows the order in which
// deliveries actually ran.
struct Log {
  std::vector<std::string> seen;
  AnswerOrder::Delivery note(std::string what) {
    return [this, what] { seen.push_back(what); };
  }
};

// `deliver` runs a delivery at once when no begun slot is still open. `begin` opens a slot for a
// page, and `finish` runs the slot's answer once every earlier slot and delivery has gone out.
TEST(AnswerOrder, DeliversAtOnceWhileNothingIsOnItsWay) {
  Log log;
  AnswerOrder order;
  order.deliver(log.note("a"));
  order.deliver(log.note("b"));
  EXPECT_EQ(log.seen, (std::vector<std::string>{"a", "b"}));
  // Nothing was kept waiting: a slot begun now holds back only what comes after it.
  const auto slot = order.begin(order.page());
  order.finish(slot, log.note("c"));
  EXPECT_EQ(log.seen.back(), "c");
}

// Deliveries that come after an open slot wait behind it, in their own order. Finishing the slot
// runs its answer first and then the waiting deliveries.
TEST(AnswerOrder, HoldsBackWhatCameAfterAnAnswerOnItsWay) {
  Log log;
  AnswerOrder order;
  order.deliver(log.note("before"));
  const auto large = order.begin(order.page());
  order.deliver(log.note("small answer"));
  order.deliver(log.note("event"));
  EXPECT_EQ(log.seen, (std::vector<std::string>{"before"}));
  order.finish(large, log.note("large answer"));
  EXPECT_EQ(log.seen, (std::vector<std::string>{"before", "large answer", "small answer", "event"}));
  // Nothing is left waiting: what comes next goes at once.
  order.deliver(log.note("after"));
  EXPECT_EQ(log.seen.back(), "after");
}

// Finishing the second slot early keeps its answer back until the first slot finishes. A second
// finish of the same slot and a finish of an unknown slot are ignored, so "second again" and
// "unknown" never run.
TEST(AnswerOrder, AnAnswerFinishedEarlyWaitsForTheOnesBeforeIt) {
  Log log;
  AnswerOrder order;
  const auto first = order.begin(order.page());
  order.deliver(log.note("between"));
  const auto second = order.begin(order.page());
  order.deliver(log.note("last"));
  order.finish(second, log.note("second"));
  order.finish(second, log.note("second again"));
  order.finish(12345, log.note("unknown"));
  EXPECT_TRUE(log.seen.empty());
  order.finish(first, log.note("first"));
  EXPECT_EQ(log.seen, (std::vector<std::string>{"first", "between", "second", "last"}));
}

// A delivery given while the queue is being flushed joins the end of the queue. It runs after
// everything already waiting, not in the middle.
TEST(AnswerOrder, ADeliveryGivenWhileFlushingGoesAfterTheOnesWaiting) {
  Log log;
  AnswerOrder order;
  const auto slot = order.begin(order.page());
  order.deliver([&] {
    log.seen.push_back("waiting");
    order.deliver(log.note("given while flushing"));
  });
  order.deliver(log.note("waiting too"));
  order.finish(slot, log.note("answer"));
  EXPECT_EQ(log.seen, (std::vector<std::string>{"answer", "waiting", "waiting too", "given while flushing"}));
}

// `next_permutation` goes through all six finishing orders. Each time the output follows the order
// in which the slots were begun, every repeated finish is ignored, and nothing is left waiting.
TEST(AnswerOrder, AnswersFinishedInAnyOrderGoOutOnceInTheOrderBegun) {
  // Every order in which three large answers can come back from the page extension.
  std::vector<int> finishing{0, 1, 2};
  do {
    Log log;
    AnswerOrder order;
    std::vector<AnswerOrder::Slot> slots;
    for (int i = 0; i < 3; i++) {
      slots.push_back(order.begin(order.page()));
      order.deliver(log.note("event " + std::to_string(i)));
    }
    for (int i : finishing) {
      order.finish(slots[i], log.note("answer " + std::to_string(i)));
      order.finish(slots[i], log.note("again " + std::to_string(i)));
    }
    EXPECT_EQ(log.seen, (std::vector<std::string>{"answer 0", "event 0", "answer 1", "event 1", "answer 2",
                                                  "event 2"}));
    EXPECT_EQ(order.waiting(), 0u);
  } while (std::next_permutation(finishing.begin(), finishing.end()));
}

// `new_page` gives a new page id and drops everything queued, answers for the old page and
// page-less events alike. Dropping a delivery destroys it, so the shared pointer it captured is
// released. Later, a finish, a delivery or a new slot for the old page runs nothing and holds back
// nothing.
TEST(AnswerOrder, APageGoneBeforeItsLargeAnswerCameBackGetsNothingMore) {
  Log log;
  AnswerOrder order;
  const auto old_page = order.page();
  const auto large = order.begin(old_page);
  order.deliver(old_page, log.note("old answer"));
  order.deliver(log.note("old event"));
  // What an answer holds (the call's reply) is released when it is dropped, not kept.
  auto reply = std::make_shared<int>(0);
  order.deliver(old_page, [reply, &log] { log.seen.push_back("old reply"); });
  order.new_page();
  EXPECT_NE(order.page(), old_page);
  EXPECT_EQ(reply.use_count(), 1) << "the dropped answer released its reply";
  EXPECT_EQ(order.waiting(), 0u);
  // The new page is not held back by the old page's answer still on its way.
  order.deliver(order.page(), log.note("new answer"));
  order.deliver(log.note("new event"));
  EXPECT_EQ(log.seen, (std::vector<std::string>{"new answer", "new event"}));
  // The old page's answers that come later go nowhere, whichever way they come.
  order.finish(large, log.note("old large answer"));
  order.deliver(old_page, log.note("old late answer"));
  const auto late = order.begin(old_page);
  order.deliver(log.note("after"));
  order.finish(late, log.note("old late large answer"));
  EXPECT_EQ(log.seen, (std::vector<std::string>{"new answer", "new event", "after"}));
}

TEST(AnswerOrder, AFlushReenteredRunsEachDeliveryOnceInOrder) {
  Log log;
  AnswerOrder order;
  const auto page = order.page();
  const auto first = order.begin(page);
  // `second` is captured by reference below, so the delivery reads the slot value assigned after
  // it was queued.
  AnswerOrder::Slot second = 0;
  order.deliver([&] {
    // Runs while the first answer's flush goes on: finishes the second, gives two more.
    log.seen.push_back("event");
    order.finish(second, log.note("second"));
    order.deliver(log.note("given inside"));
    order.deliver(page, log.note("answer given inside"));
  });
  second = order.begin(page);
  // The queue holds the first slot, the event, then the second slot. The first answer queues
  // "given by the first" at the end. The event, when its turn comes, finishes the second slot and
  // queues two more. The flush already running carries on through them in queue order, and the
  // repeated finish of the first slot is ignored.
  order.finish(first, [&] {
    log.seen.push_back("first");
    order.finish(first, log.note("first again"));
    order.deliver(log.note("given by the first"));
  });
  EXPECT_EQ(log.seen, (std::vector<std::string>{"first", "event", "second", "given by the first",
                                                "given inside", "answer given inside"}));
  EXPECT_EQ(order.waiting(), 0u);
  order.deliver(log.note("after"));
  EXPECT_EQ(log.seen.back(), "after");
}

// A delivery that calls `new_page` during the flush drops the rest of the queue, so "old answer"
// never runs. The new page then starts with nothing waiting, and its answer goes out at once.
TEST(AnswerOrder, APageGoneDuringAFlushDropsWhatWasLeft) {
  Log log;
  AnswerOrder order;
  const auto page = order.page();
  const auto slot = order.begin(page);
  order.deliver([&] {
    log.seen.push_back("reload");
    order.new_page();
  });
  order.deliver(page, log.note("old answer"));
  order.finish(slot, log.note("large answer"));
  EXPECT_EQ(log.seen, (std::vector<std::string>{"large answer", "reload"}));
  order.deliver(order.page(), log.note("new answer"));
  EXPECT_EQ(log.seen.back(), "new answer");
}

} // namespace
} // namespace kv::shell
