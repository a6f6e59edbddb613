// Parts of the relay that need a closer look: the inputs, each as its senders meet it, the queue
// between the threads, and the ring.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <netinet/tcp.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <thread>

#include "common/failure.hpp"
#include "config/url.hpp"
#include "demand.hpp"
#include "files.hpp"
#include "input/inputs.hpp"
#include "log_capture.hpp"
#include "loopback.hpp"
#include "output/outputs.hpp"
#include "packets.hpp"
#include "process.hpp"
#include "server/log_limit.hpp"
#include "stream/channel.hpp"
#include "stream/net.hpp"
#include "stream/ring.hpp"
#include "stream/senders.hpp"
#include "zxcommon.hpp"

namespace {

using namespace zx::test;
using relay::kMessageSize, relay::kPacketSize, relay::Ring;

using std::chrono::milliseconds;
using testing::HasSubstr;
using Clock = std::chrono::steady_clock;

// Inputs before a channel.
class RelayInput : public testing::Test {
protected:
    void start(const std::vector<std::string>& urls, bool once = false) {
        inputs.emplace(relay::open_inputs(urls, "lo"), relay::InputOptions{1, once}, channel);
        inputs->start();
    }

    // What has come so far.
    Bytes drain() {
        Bytes all;
        Bytes buffer(relay::kLargestMessage);
        while (const std::size_t size = channel.queue(0).pop(buffer)) {
            all.insert(all.end(), buffer.begin(),
                       buffer.begin() + static_cast<std::ptrdiff_t>(size));
        }
        return all;
    }
    // Waits for so many bytes of the stream.
    Bytes take(std::size_t size) {
        Bytes all;
        const auto is_enough = [&] {
            const Bytes more = drain();
            all.insert(all.end(), more.begin(), more.end());
            return all.size() >= size;
        };
        EXPECT_TRUE(comes_true(is_enough));
        return all;
    }
    void expect_packets(std::uint64_t first, std::uint64_t count) {
        EXPECT_TRUE(take(count * kPacketSize) == packets(first, count)) << first;
    }

    [[nodiscard]] std::string at(const std::string& scheme) const {
        return scheme + "://127.0.0.1:" + std::to_string(port);
    }

    LogCapture log{3};
    relay::Channel channel{{"stream", 100 * kMessageSize, 0}};
    relay::Stats& stats = channel.stats;
    int port = free_port(SOCK_STREAM);
    std::optional<relay::Inputs> inputs;
};

TEST_F(RelayInput, DatagramsWithoutRoomAreCountedAndEmptyOnesCostNothing) {
    start({at("udp")});
    const zxcommon::Descriptor source(connected(SOCK_DGRAM, port));
    const auto begin = Clock::now();
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(send(source.get(), "", 0, 0), 0);
    }
    for (std::uint64_t first = 0; first < 130 * 7; first += 7) {
        send_all(source.get(), packets(first, 7));
    }
    EXPECT_TRUE(comes_true([&] { return stats.dropped_fifo_full == 30U; }));
    EXPECT_LT(Clock::now() - begin, milliseconds(3000));
    EXPECT_EQ(stats.messages_in, 100U);
    inputs.reset();
    std::uint64_t reported = 0;
    for (const std::string& line : log.take()) {
        unsigned count = 0;
        EXPECT_EQ(std::sscanf(line.c_str(), "[WARN][RELAY]the FIFO is full: %u messages", &count),
                  1)
            << line;
        reported += count;
    }
    EXPECT_EQ(reported, 30U);
}

TEST(RelayLogLimit, CountsWhatItLeavesOutAndBeginsAnew) {
    LogCapture log(3);
    relay::LogLimit limit("clients have connected", 1);
    for (int round = 0; round < 2; ++round) {
        int admitted = 0;
        for (int i = 0; i < 25; ++i) {
            admitted += limit.admits() ? 1 : 0;
        }
        EXPECT_EQ(admitted, 20);
        limit.report_when_due();  // too early
        EXPECT_THAT(log.take(), testing::IsEmpty());
        usleep(1100000);
        limit.report_when_due();
        limit.report_when_due();
        EXPECT_THAT(log.take(), testing::ElementsAre(testing::HasSubstr(
                                    "[NOTICE][RELAY]5 more clients have connected in the last")));
    }
}

TEST_F(RelayInput, DatagramsOfAnyKindArriveEvenSeveralAsOne) {
    start({at("udp")});
    const zxcommon::Descriptor source(connected(SOCK_DGRAM, port));
    Bytes all;  // three datagrams of RTP in one call; the second one belongs after the third one
    for (const std::uint8_t number : Bytes{7, 9, 8}) {
        const Bytes payload = packets(number, 1);
        all.insert(all.end(), {0x80, 33, 0, number, 0, 0, 0, 0, 0, 0, 0, 1});
        all.insert(all.end(), payload.begin(), payload.end());
    }
    const int segment = 12 + kPacketSize;
    setsockopt(source.get(), SOL_UDP, UDP_SEGMENT, &segment, sizeof segment);
    send_all(source.get(), all);
    expect_packets(7, 3);
    const int whole = 2 * kPacketSize;
    setsockopt(source.get(), SOL_UDP, UDP_SEGMENT, &whole, sizeof whole);
    send_all(source.get(), packets(10, 6));
    expect_packets(10, 6);
    send_all(source.get(), Bytes(all.begin(), all.begin() + segment));  // too late
    all[3] = 11;  // 10 does not come, which is clear after a while
    send_all(source.get(), Bytes(all.begin(), all.begin() + segment));
    expect_packets(7, 1);
    inputs.reset();
    EXPECT_EQ(stats.datagrams_lost, 1U);
    EXPECT_THAT(log.take(), testing::ElementsAre(HasSubstr("sends RTP"), HasSubstr("1 datagrams")));
}

TEST_F(RelayInput, GroupsOfOneLinkAndOfOneSenderAreJoined) {
    const std::string tail = ":" + std::to_string(port);
    start({"udp://127.0.0.1@232.1.2.3" + tail});
    for (const in_addr_t last : {2U, 1U}) {
        const zxcommon::Descriptor fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        sockaddr_in address = loopback(0);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK - 1 + last);
        bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
        setsockopt(fd.get(), IPPROTO_IP, IP_MULTICAST_IF, &address.sin_addr, 4);
        address = loopback(port);
        address.sin_addr.s_addr = inet_addr("232.1.2.3");
        connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
        send_all(fd.get(), packets(last, 7));
    }
    expect_packets(1, 7);
    inputs.reset();
    start({"udp://[ff02::1234]" + tail});
}

TEST_F(RelayInput, WhatOutputsSendArrivesEvenlyAndWhole) {
    const std::string tail = ":" + std::to_string(port);
    const std::string closed = "udp://127.0.0.1:" + std::to_string(free_port(SOCK_DGRAM));
    const struct {
        std::string input;
        std::string query;
    } ways[] = {{"rtp://127.0.0.1" + tail, "?ttl=3&localaddr=127.0.0.1"},
                {"udp://[::1]" + tail, ""},
                {"rtp://239.1.2.3" + tail, "?ttl=2&interface=lo&localaddr=127.0.0.1"}};
    for (const auto& way : ways) {
        start({way.input});
        relay::Channel source({"source", 200 * kMessageSize, 0});
        relay::Outputs outputs({way.input + way.query, closed}, source, 0);
        outputs.start();
        const auto begin = Clock::now();
        ASSERT_TRUE(source.push(packets(0, 340)));
        ASSERT_TRUE(source.push(packets(340, 343)));
        expect_packets(0, 683);
        EXPECT_GT(Clock::now() - begin, milliseconds(350));  // not all at once
        EXPECT_TRUE(comes_true([&] { return outputs.drained(); }));
        EXPECT_GT(source.stats.datagrams_unsent, 0U);
        EXPECT_EQ(source.stats.datagrams_sent + source.stats.datagrams_unsent, 2 * 98U);
        inputs.reset();
    }
    EXPECT_EQ(stats.datagrams_lost, 0U);
    EXPECT_THAT(log.take(), testing::Contains(HasSubstr("output " + closed +
                                                        ": 1 datagrams could not be sent: "
                                                        "Connection refused"))
                                .Times(3));
}

TEST(RelayDemand, OpensWhatIsAllowedUntilNobodyWantsIt) {
    using relay::Demand;
    relay::Roster roster;
    relay::Board board;
    relay::Senders senders(relay::open_listener({"127.0.0.1", "0"}, 1), {}, 1, {0, {}}, 1, roster,
                           board);
    relay::OnDemandOptions options{{"239.1.0.0/16", "ff02::/16", "127.0.0.1"}, "lo", 60, 2};
    relay::DemandStations demand(options, {}, senders, {1, false});
    senders.start();
    demand.start();
    const std::string tail = ":" + std::to_string(free_port(SOCK_DGRAM));
    for (const std::string path : {"udp/239.2.0.1", "rtp/127.0.0.1", "udp/127.0.0.1@239.2.0.1"}) {
        EXPECT_EQ(demand.ask(path + tail, true), Demand::forbidden) << path;
    }
    for (const std::string path :
         {"tcp/239.1.0.1", "udp/localhost", "udp/host@239.1.0.1", "/", "", "udp/239.1.0.1/16",
          "udp", "udp/::1@239.1.0.1", "udp/[::ffff:239.1.0.1]", "udp/::ffff:1.2.3.4@239.1.0.1",
          "udp/127.0.0.1@[ff02::1]"}) {
        EXPECT_EQ(demand.ask(path + tail, true), Demand::unknown) << path;
    }
    const std::string asked = "udp/127.0.0.1@232.1.0.1" + tail;
    EXPECT_EQ(demand.ask(asked, true), Demand::forbidden);
    options.networks = {"232.0.0.0/8", "ff02::/16"};
    demand.change(options, {});
    EXPECT_EQ(demand.ask(asked, true), Demand::coming);
    EXPECT_EQ(demand.ask("rtp/232.1.0.2" + tail, false), Demand::coming);  // it opens nothing
    EXPECT_EQ(demand.ask("rtp/[ff02::1234]" + tail, true), Demand::coming);
    EXPECT_EQ(demand.ask("rtp/232.1.0.2" + tail, true), Demand::full);  // one too many
    ASSERT_TRUE(comes_true([&] { return roster.channels().size() == 2; }));
    EXPECT_TRUE(comes_true([&] { return demand.ask(asked, true) == Demand::open; }));
    const relay::ChannelPtr channel = roster.channels().front();
    EXPECT_EQ(channel->settings().fifo_bytes, 512U << 10U);
    ++channel->stats.clients;
    options.linger_seconds = 0;
    demand.change(options, {});
    EXPECT_TRUE(comes_true([&] { return roster.channels().size() == 1; }));
    EXPECT_EQ(roster.channels().front()->name(), channel->name());
    options.networks = {"239.0.0.0/8"};
    demand.change(options, {});
    EXPECT_TRUE(comes_true([&] { return roster.channels().empty(); }));
    EXPECT_EQ(demand.ask("udp/239.1.0.1" + tail, true), Demand::coming);
    options.interface = "nowhere0";
    demand.change(options, {});
    EXPECT_EQ(demand.ask("udp/239.1.0.2" + tail, true), Demand::coming);
    EXPECT_TRUE(
        comes_true([&] { return demand.ask("udp/239.1.0.2" + tail, false) == Demand::failed; }));
    demand.stop();
    EXPECT_EQ(demand.ask("udp/239.1.0.1" + tail, true), Demand::full);
    senders.stop();
}

TEST_F(RelayInput, ASilentSourceYieldsAndTheNextOneIsSlowedDownButLosesNothing) {
    start({at("tcp")}, true);
    zxcommon::Descriptor(connected(SOCK_STREAM, port)).reset();  // no source: it sends nothing
    const zxcommon::Descriptor silent(connected(SOCK_STREAM, port));
    zxcommon::Descriptor source(connected(SOCK_STREAM, port));
    send_all(silent.get(), Bytes(100, 'x'));
    std::jthread feeder([&] {
        send_all(source.get(), packets(0, 7000));
        source.reset();
    });
    expect_packets(0, 7000);
    EXPECT_TRUE(comes_true([&] { return inputs->finished(); }));
    EXPECT_EQ(stats.dropped_fifo_full, 0U);
    EXPECT_THAT(log.take(), testing::Contains(HasSubstr("is silent and yields to another one")));
}

// The next one that connects.
zxcommon::Descriptor accepted(const zxcommon::Descriptor& listener) {
    zxcommon::Descriptor fd;
    std::string peer;
    EXPECT_TRUE(comes_true([&] {
        fd = relay::accept_connection(listener.get(), peer);
        return static_cast<bool>(fd);
    }));
    return fd;
}

// A server that gives each of its visitors another one of the answers.
std::jthread serve(int port, std::vector<Bytes> answers) {
    return std::jthread(
        [answers, listener = relay::open_listener({"127.0.0.1", std::to_string(port)}, 5)] {
            for (const Bytes& answer : answers) {
                const zxcommon::Descriptor visitor = accepted(listener);
                send_all(visitor.get(), answer);
                shutdown(visitor.get(), SHUT_WR);
                receive_all(visitor.get());
            }
        });
}

TEST_F(RelayInput, ServersAreAskedUntilTheyGiveTheStream) {
    const std::string head = "HTTP/1.0 200 OK\r\n\r\n";
    const std::string missing = "HTTP/1.0 404 Not Found\r\n\r\n";
    Bytes page = packets(0, 14);
    page.insert(page.begin(), head.begin(), head.end());
    {
        const std::jthread server =
            serve(port, {Bytes(missing.begin(), missing.end()), page, page});
        start({"http://user:word@127.0.0.1:" + std::to_string(port) + "/news"});
        expect_packets(0, 14);
        expect_packets(0, 14);
        std::vector<std::string> lines;
        EXPECT_TRUE(comes_true([&] {
            std::ranges::copy(log.take(), std::back_inserter(lines));
            return lines.size() >= 3;
        }));
        EXPECT_THAT(lines,
                    testing::ElementsAre(HasSubstr("source " + at("http") +
                                                   "/news: The requested URL returned error: 404"),
                                         HasSubstr("it has ended"), HasSubstr("it has ended")));
        inputs.reset();
    }
    log.take();
    const std::jthread server = serve(port, {packets(20, 14)});
    start({at("tcp+connect")}, true);
    expect_packets(20, 14);
    EXPECT_TRUE(comes_true([&] { return inputs->finished(); }));
}

TEST_F(RelayInput, AServerThatSendsAnythingButPacketsIsAskedAgain) {
    const zxcommon::Descriptor server =
        relay::open_listener({"127.0.0.1", std::to_string(port)}, 5);
    start({at("http")});
    const zxcommon::Descriptor visitor = accepted(server);
    const std::string head = "HTTP/1.0 200 OK\r\n\r\n";
    send_all(visitor.get(), {head.begin(), head.end()});
    const std::jthread garbage([&](const std::stop_token& stop) {
        for (; !stop.stop_requested(); usleep(20000)) {
            send(visitor.get(), "x", 1, MSG_NOSIGNAL);
        }
    });
    accepted(server);
    EXPECT_THAT(log.take(), testing::Contains(HasSubstr("it is silent")));
}

TEST_F(RelayInput, AFileIsPlayedInItsOwnTime) {
    const Folder folder;
    const std::string path = folder.path() + "/part.ts";
    const std::string sample = content_of(ZX_SAMPLE).substr(0, 800 * kPacketSize);
    std::ofstream(path) << sample;
    const auto begin = Clock::now();
    start({"file://" + path}, true);
    const Bytes played = take(sample.size());
    EXPECT_EQ(std::string(played.begin(), played.end()), sample);
    EXPECT_TRUE(comes_true([&] { return inputs->finished(); }));
    const auto passed = Clock::now() - begin;
    EXPECT_GT(passed, milliseconds(1500));
    EXPECT_LT(passed, milliseconds(4000));
    start({"file://" + path});  // its end cuts a packet, of which the file is innocent
    take(kPacketSize);
    inputs.reset();
    EXPECT_THAT(log.take(), testing::Not(testing::Contains(HasSubstr("skipped"))));
}

TEST_F(RelayInput, ABackupTakesOverAndGivesBack) {
    const int spare = free_port(SOCK_DGRAM);
    start({at("udp"), "udp://127.0.0.1:" + std::to_string(spare)});
    const zxcommon::Descriptor sources[] = {zxcommon::Descriptor(connected(SOCK_DGRAM, port)),
                                            zxcommon::Descriptor(connected(SOCK_DGRAM, spare))};
    // How long these send until a packet of the last one passes, in milliseconds.
    const auto time_of_change = [&](std::initializer_list<int> sending) {
        const auto begin = Clock::now();
        const auto has_changed = [&] {
            for (const int source : sending) {
                send_all(sources[source].get(), packets(static_cast<std::uint64_t>(source), 1));
            }
            const Bytes got = drain();
            return !got.empty() && number_at(got, got.size() - kPacketSize) ==
                                       static_cast<std::uint64_t>(*(sending.end() - 1));
        };
        EXPECT_TRUE(comes_true(has_changed));
        return (Clock::now() - begin) / milliseconds(1);
    };
    EXPECT_LT(time_of_change({1, 0}), 1000);
    EXPECT_GT(time_of_change({1}), 1500);
    EXPECT_GT(time_of_change({1, 0}), 1500);
    EXPECT_THAT(log.take(), testing::ElementsAre(HasSubstr("takes the place of that of udp:"),
                                                 HasSubstr("is back and replaces")));
}

TEST(RelaySelector, TakesOverAfterASilenceAndGivesBackToTheBest) {
    constexpr std::uint64_t kSecond = 1000000;
    relay::Selector selector({"main", "first", "second"}, 0);
    const struct {
        double seconds;
        std::size_t rank;
        bool passes;
    } messages[] = {
        {0.5, 0, true},   {0.6, 1, false},  {1.5, 1, false}, {2.4, 2, false},  {2.5, 1, true},
        {3.0, 2, false},  {4.6, 2, true},   {4.7, 1, false}, {4.8, 2, true},   {5.5, 1, false},
        {5.6, 2, true},   {6.4, 1, false},  {6.5, 2, true},  {6.8, 1, true},   {6.9, 2, false},
        {7.0, 0, false},  {7.5, 1, true},   {8.0, 0, false}, {8.5, 1, true},   {9.0, 0, true},
        {9.1, 1, false},  {10.0, 1, false}, {11.1, 1, true}, {11.2, 0, false}, {12.0, 0, false},
        {12.9, 0, false}, {13.15, 0, true},
    };
    const tools::MutexGuard lock(selector.mutex());
    for (const auto& message : messages) {
        const auto now = static_cast<std::uint64_t>(message.seconds * kSecond);
        EXPECT_EQ(selector.admits(message.rank, now), message.passes) << message.seconds;
    }
}

TEST(RelayUrl, IsRefusedForWhatIsWrongWithIt) {
    for (const char* const address :
         {":1x", ":01", ":0", ":65536", ":4294967297", ":-1", ":", ""}) {
        const std::string text = std::string("[::1]") + address;
        EXPECT_THROW(relay::parse_url("tcp://" + text), tools::Failure) << text;
        EXPECT_THROW(relay::parse_output(text), tools::Failure) << text;
    }
    for (const char* const text : {"ftp://a:1", "tcp:a:1", "tcp://b@a:1", "udp://a:1/b", "http://",
                                   "http://a:1x/", "file://a", "file:/a", ""}) {
        EXPECT_THROW(relay::parse_url(text), tools::Failure) << text;
    }
    const relay::Url url = relay::parse_url("rtp://[2001:db8::1]@[ff3e::1]:65535");
    EXPECT_EQ(url.sender + " " + url.endpoint.host, "2001:db8::1 ff3e::1");
    EXPECT_EQ(relay::parse_url("http://me:secret@host:80/a@b").shown(), "http://host:80/a@b");
    EXPECT_EQ(relay::parse_url("udp://@239.1.1.1:1").endpoint.text(), "239.1.1.1:1");
}

TEST(RelayQueue, WakesItsConsumerForWhateverComes) {
    constexpr std::uint64_t kPackets = 100000;
    relay::Queue queue(50 * kPacketSize);
    const std::jthread producer([&] {
        for (std::uint64_t sent = 0; sent < kPackets;) {
            const std::uint64_t count = std::min(sent % 5 + 1, kPackets - sent);
            sent += queue.push(packets(sent, count)) ? count : 0;
        }
    });
    Bytes buffer(17 * kPacketSize + 5);
    for (std::uint64_t received = 0; received < kPackets;) {
        if (queue.sleep()) {
            pollfd waiting{queue.wake_fd(), POLLIN, 0};
            ASSERT_EQ(poll(&waiting, 1, 10000), 1) << received;
            queue.clear_wake();
        }
        const std::size_t size = queue.pop(buffer);
        const Bytes got(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(size));
        ASSERT_EQ(got, packets(received, size / kPacketSize));
        received += size / kPacketSize;
    }
}

TEST(RelaySenders, WaitForAChannelThatAClientDemands) {
    LogCapture log(3);
    zxcommon::Descriptor listener = relay::open_listener({"127.0.0.1", "0"}, 5);
    const int port = port_of(listener.get());
    relay::Roster roster;
    relay::Board board;
    std::atomic<int> demands{0};
    relay::Sender::Settings settings{};
    settings.stall_us = 1000000;
    settings.memory_bytes = 1U << 20U;
    std::atomic<int> openings{0};
    std::atomic<bool> is_open{false};
    settings.on_demand = [&](const std::string& name, bool opens) {
        ++demands;
        openings += opens ? 1 : 0;
        return name.ends_with(":1")   ? is_open ? relay::Demand::open : relay::Demand::coming
               : name.ends_with(":5") ? is_open ? relay::Demand::failed : relay::Demand::coming
               : name.ends_with(":2") ? relay::Demand::forbidden
               : name.ends_with(":4") ? relay::Demand::full
                                      : relay::Demand::unknown;
    };
    relay::Senders senders(std::move(listener), settings, 1, {0, {}}, 10, roster, board);
    senders.start();
    senders.open_door();
    const auto ask = [port](const std::string& target) {
        const std::string request = target + " HTTP/1.0\r\n\r\n";
        zxcommon::Descriptor fd(connected(SOCK_STREAM, port));
        send_all(fd.get(), {request.begin(), request.end()});
        return fd;
    };
    const auto answer = [](const zxcommon::Descriptor& client) {
        const Bytes got = receive_all(client.get());
        return std::string(got.begin(), got.end());
    };
    const zxcommon::Descriptor waiting = ask("GET /udp/239.1.1.1:1");
    const zxcommon::Descriptor in_vain = ask("GET /udp/in-vain:1");
    const zxcommon::Descriptor failing = ask("GET /udp/h%3A5");
    EXPECT_THAT(answer(ask("HEAD /rtp/h:1")), HasSubstr("1.1 200 OK\r\n"));
    EXPECT_THAT(answer(ask("HEAD /rtp/h:1?last=x")), HasSubstr("1.1 400 Bad Request\r\n"));
    EXPECT_TRUE(comes_true([&] { return demands == 4; }));
    EXPECT_EQ(openings, 3);
    relay::ChannelList channels;
    for (const char* const name : {"udp/239.1.1.1:1", "rtp/h:1"}) {
        relay::ChannelSettings its{name, 1U << 17U, 1U << 17U};
        its.is_listed = false;
        channels.push_back(std::make_shared<relay::Channel>(its));
    }
    is_open = true;
    senders.change({}, channels);
    EXPECT_THAT(answer(failing), HasSubstr("1.1 503 Service Unavailable\r\n"));
    EXPECT_THAT(answer(ask("GET /udp/h:2")), HasSubstr("1.1 403 Forbidden\r\n"));
    EXPECT_THAT(answer(ask("GET /rtp/h:3")), HasSubstr("1.1 404 Not Found\r\n"));
    EXPECT_THAT(answer(ask("GET /other/h:1")), HasSubstr("1.1 404 Not Found\r\n"));
    for (const char* const method : {"GET", "HEAD"}) {
        const std::string got = answer(ask(std::string(method) + " /udp/h:4"));
        EXPECT_THAT(got, HasSubstr("1.1 503 Service Unavailable\r\n"));
        EXPECT_THAT(got, HasSubstr("\r\nRetry-After: 5\r\n"));
    }
    EXPECT_EQ(openings, 6);
    EXPECT_TRUE(comes_true([&] { return channels[0]->stats.clients == 1U; }));
    channels[0]->push(packets(0, 7));
    const Bytes sent = packets(0, 7);
    std::string got;
    while (!got.ends_with(std::string(sent.begin(), sent.end()))) {
        const Bytes part = receive_all(waiting.get(), 1);
        ASSERT_FALSE(part.empty());
        got.append(part.begin(), part.end());
    }
    EXPECT_THAT(answer(ask("GET /playlist.m3u")), HasSubstr("\r\n\r\n#EXTM3U\n"));
    senders.change({channels[1]}, {});
    EXPECT_THAT(answer(ask("GET /")), HasSubstr("1.1 404 Not Found\r\n"));
    EXPECT_THAT(answer(in_vain), HasSubstr("1.1 503 Service Unavailable\r\n"));
    EXPECT_EQ(openings, 6);
}

// The kernel would end a connection that --stall allows to wait.
TEST(RelayNet, LeavesItToTheStallTimeoutHowLongAClientMayWait) {
    const zxcommon::Descriptor listener = relay::open_listener({"127.0.0.1", "0"}, 1);
    const zxcommon::Descriptor client(connected(SOCK_STREAM, port_of(listener.get())));
    const zxcommon::Descriptor fd = accepted(listener);
    int limit_ms = -1;
    socklen_t size = sizeof limit_ms;
    getsockopt(fd.get(), IPPROTO_TCP, TCP_USER_TIMEOUT, &limit_ms, &size);
    EXPECT_EQ(limit_ms, 0);
}

// Compares the ring with a text that has everything.
TEST(RelayRing, GivesWhatATextWouldGive) {
    std::mt19937 random(1);
    relay::Budget budget(8 * Ring::kBlockSize);
    Ring ring(budget, 0);
    std::string all;
    for (int i = 0; i < 3000; ++i) {
        const auto room = ring.room(0);
        if (room.empty()) {
            ASSERT_EQ(ring.blocks(), 8U);
            ring.drop_front();
            continue;
        }
        const std::size_t packet_count =
            std::min<std::size_t>(random() % 200, room.size() / kPacketSize);
        const std::size_t size = packet_count * kPacketSize;
        std::generate_n(room.begin(), size, [&] { return static_cast<std::uint8_t>(random()); });
        all.append(room.begin(), room.begin() + static_cast<std::ptrdiff_t>(size));
        ring.commit(size, 0);
        ASSERT_EQ(ring.end(), all.size());

        const std::uint64_t position = ring.begin() + random() % (ring.bytes() + 1);
        iovec parts[3];
        const std::size_t limit = random() % (4 * Ring::kBlockSize);
        std::string got;
        for (const iovec& part : std::span(parts).first(ring.gather(position, parts, limit))) {
            got.append(static_cast<const char*>(part.iov_base), part.iov_len);
        }
        ASSERT_EQ(got, all.substr(position, got.size()));
        ASSERT_GE(got.size(), std::min({limit, all.size() - position, 2UL * Ring::kBlockSize}));
        ASSERT_LE(got.size(), limit);
        if (random() % 50 == 0) {
            ring.trim(position);
            ASSERT_LE(ring.begin(), position);
            ASSERT_LT(position - ring.begin(), Ring::kBlockSize);
        }
    }
}

TEST(RelayRing, DoesNotAskAgainSoonForMemoryThatThereIsNot) {
    relay::Budget budget(100);
    EXPECT_TRUE(budget.take(20, 0));
    EXPECT_TRUE(budget.take(30, 0));
    budget.give_unused(30, 0);
    EXPECT_FALSE(budget.take(1, 999999));
    budget.give(10);  // memory that was there
    EXPECT_FALSE(budget.take(11, 999999));
    EXPECT_TRUE(budget.take(10, 999999));
    EXPECT_TRUE(budget.take(80, 1000000));
    EXPECT_FALSE(budget.take(1, 1000000));
}

TEST(RelayRing, FindsTheBytesOfSomeSecondsAgo) {
    constexpr std::uint64_t kSecond = 1000000;
    relay::Budget budget(100 * Ring::kBlockSize);
    Ring ring(budget, 10 * kSecond);
    EXPECT_EQ(ring.seek_back(5, 0), 0U);
    for (std::uint64_t ms = 0; ms <= 30000; ms += 100) {  // 100 blocks in 30 seconds
        for (std::size_t left = 116 * kPacketSize; left != 0;) {
            const std::size_t size = std::min(ring.room(ms * 1000).size(), left);
            ring.commit(size, ms * 1000);
            left -= size;
        }
        ring.trim(ring.kept_from(ms * 1000));
    }
    constexpr std::uint64_t kNow = 30 * kSecond;
    constexpr std::uint64_t kTick = 116 * kPacketSize;
    EXPECT_GE(ring.bytes(), 100 * kTick);
    EXPECT_LE(ring.bytes(), 107 * kTick);
    for (const std::uint64_t seconds : {0U, 1U, 5U, 10U, 11U, 1000000U}) {
        const std::uint64_t back = ring.end() - ring.seek_back(seconds, kNow);
        const std::uint64_t ticks = 10 * std::min<std::uint64_t>(seconds, 10);
        EXPECT_LE(back, (ticks + 1) * kTick) << seconds;
        EXPECT_GE(back + 2 * kTick, ticks * kTick) << seconds;
    }
    EXPECT_EQ(ring.seek_back(5, kNow + 20 * kSecond), ring.end());  // nothing is that recent
    while (ring.front_end() != ring.begin()) {
        ring.drop_front();
    }
    EXPECT_GE(ring.seek_back(10, kNow), ring.begin());
}

}  // namespace
