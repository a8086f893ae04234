// The HTTP layer of the collaboration client against a loopback server.
#include "live/Network.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "live/Session.h"
#include "tests/live/LiveSupport.h"
#include "tests/support/Wait.h"

using Qx::Memory;
using namespace Qx::Network;

namespace {

// Copies the first size bytes of the text, counting its closing NUL: "ab" with size 3 gives 'a',
// 'b', 0. A size beyond the NUL leaves the rest of the block unset. The block comes from malloc,
// so whoever owns it must release it with free.
char* heapText(const std::string& text, size_t size)
{
    // malloc(0) may return null, so an empty block still asks for one byte.
    char* data = static_cast<char*>(std::malloc(size ? size : 1));
    std::memcpy(data, text.data(), std::min(size, text.size() + 1));
    return data;
}

// The port of a socket that was bound and closed again: nothing listens there.
int deadPort()
{
    QxTest::LoopbackHttpServer probe;
    return probe.port();
}

} // namespace

// Posts one update per case and compares the form that the server got. Kind 3 sends the bytes in
// hex, so "ab" with its NUL becomes 616200; kind 1 sends the text up to its NUL; kind 2 sends it
// unescaped, so "0A0B&v=12" arrives as the two fields t and v; kind 9 leaves t out.
TEST(NetworkPost, FormBodiesArriveAsSent)
{
    QxTest::LoopbackService service;
    service.server.setHandler([](const QxTest::HttpRequest&) { return QxTest::HttpResponse{"OK"}; });
    const std::string longName(100, 'n');
    const struct
    {
        const char* name;
        std::string user;
        int kind;
        std::string data;
        size_t size;
        const char* body; // the raw body, or null to check the decoded fields only
        const char* t;    // the decoded t field, or null when there is none
    } cases[] = {
        {"text ab with its NUL", "ann", 3, "ab", 3, "u=ann&s=7&t=616200", "616200"},
        {"cursor text", "ann", 1, "01820304", 9, "u=ann&s=7&t=01820304", "01820304"},
        {"sync field", "ann", 2, "0A0B&v=12", 10, "u=ann&s=7&t=0A0B&v=12", "0A0B"},
        {"no payload kind", "ann", 9, "ignored", 8, "u=ann&s=7", nullptr},
        {"ampersand and equals", "a&s=99&t=x", 1, "c", 2, nullptr, "c"},
        {"spaces and non-ASCII", "Zoë Ångström + co", 1, "a b&c", 6, nullptr, "a b&c"},
        {"name past 63 characters", longName, 3, "", 1, nullptr, "00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Context context;
        context.user = c.user;
        context.session = 7;
        char* data = heapText(c.data, c.size);
        Update update{&context, c.kind, data, static_cast<int32_t>(c.size)};
        Memory reply;
        // The cases share one server, so each has to show that its own Post added exactly one
        // request.
        const size_t before = service.server.requests().size();
        ASSERT_TRUE(Post(service.page("/live/text.asp").c_str(), update, &reply));
        // This overload of Post leaves the data with the caller, unlike the one that takes a void
        // pointer.
        std::free(data);
        EXPECT_STREQ(reinterpret_cast<char*>(reply.data), "OK");
        const auto all = service.server.requests();
        ASSERT_EQ(all.size(), before + 1);
        const QxTest::HttpRequest& got = all.back();
        EXPECT_EQ(got.method, "POST");
        if (c.body) {
            EXPECT_EQ(got.body, c.body);
        }
        const auto fields = QxTest::formFields(got.body);
        // The user a&s=99&t=x must come back whole: unescaped, its & would start new s and t
        // fields.
        EXPECT_EQ(fields.at("u"), c.user);
        EXPECT_EQ(fields.at("s"), "7");
        EXPECT_EQ(fields.count("t"), c.t ? 1u : 0u);
        if (c.t) {
            EXPECT_EQ(fields.at("t"), c.t);
        }
    }
}

// For kind 4 the data is the path of a file, NUL included, and Post sends that file as
// multipart/form-data with u and s as further parts. The null reply shows that a caller may ignore
// the answer.
TEST(NetworkPost, FileUploadSendsTheFileAsThePartFile)
{
    QxTest::LoopbackService service;
    // Since 7 and 256 share no factor, 3000 steps of i * 7 run through all 256 byte values,
    // beginning with a NUL at i = 0. An upload that handled the file as text would lose bytes.
    std::string bytes = "RIFF";
    for (int i = 0; i < 3000; ++i)
        bytes += static_cast<char>(i * 7);
    const std::string path = service.root.file("song.kv");
    ASSERT_TRUE(QxTest::writeFile(path, bytes));
    Context context;
    context.user = "ann&bob";
    context.session = 3;
    char* data = heapText(path, path.size() + 1);
    Update update{&context, 4, data, static_cast<int32_t>(path.size() + 1)};
    EXPECT_TRUE(Post(service.page("/live/upload.asp").c_str(), update, nullptr));
    std::free(data);
    const auto got = service.server.requestsTo("/live/upload.asp");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].headers.at("content-type").find("multipart/form-data"), std::string::npos);
    const std::string& body = got[0].body;
    EXPECT_NE(body.find("name=\"file\"; filename=\"song.kv\"\r\n"), std::string::npos);
    EXPECT_NE(body.find(bytes), std::string::npos) << "the file's bytes, whole";
    // Multipart values are not percent-encoded, so the & stays as it is.
    EXPECT_NE(body.find("name=\"u\"\r\n\r\nann&bob\r\n"), std::string::npos);
    EXPECT_NE(body.find("name=\"s\"\r\n\r\n3\r\n"), std::string::npos);
}

// Calls the thread body directly, on the test's own thread. It takes over the heap-allocated
// Update and its data, so nothing is freed here; the Context stays with the caller. Kind 1 goes to
// the cursor page as text, kind 3 to the text page in hex.
TEST(NetworkPost, ThreadBodySendsCursorAndTextPagesAndFreesEverything)
{
    QxTest::LoopbackService service;
    Context context;
    context.user = "ann";
    context.session = 2;
    for (int kind : {1, 3, 2, 4}) {
        auto* update = new Update{&context, kind, heapText("ab", 3), 3};
        EXPECT_EQ(Post(static_cast<void*>(update)), nullptr);
    }
    // Kinds other than 1 and 3 send nothing: two requests in all, one per page.
    ASSERT_TRUE(QxTest::waitUntil([&] { return service.server.requests().size() >= 2; }));
    const auto all = service.server.requests();
    // The wait above stops at two or more; only the exact count would show a request from kind 2
    // or 4.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].path, "/live/cursor.asp");
    EXPECT_EQ(QxTest::formFields(all[0].body).at("t"), "ab");
    EXPECT_EQ(all[1].path, "/live/text.asp");
    EXPECT_EQ(QxTest::formFields(all[1].body).at("t"), "616200");
}

TEST(NetworkGet, PlainDownloadAndReplyLimit)
{
    QxTest::LoopbackService service;
    service.server.setHandler([](const QxTest::HttpRequest& r) {
        QxTest::HttpResponse response;
        // The length is given because the literal holds a NUL: 6 characters, the NUL and 4 more
        // make 11.
        if (r.path == "/version.txt") response.body = std::string("1.7.10\0tail", 11);
        if (r.path == "/huge") response.streamBytes = 100u << 20;
        return response;
    });
    Memory reply;
    ASSERT_TRUE(Get(service.page("/version.txt").c_str(), reply));
    EXPECT_EQ(service.server.requests().back().method, "GET");
    ASSERT_EQ(reply.size, 11u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(reply.data), 11), std::string("1.7.10\0tail", 11));
    EXPECT_EQ(reply.data[11], 0) << "a NUL after the bytes";

    EXPECT_FALSE(Get(service.page("/empty").c_str(), reply)) << "no data";
    // The 11 bytes of the former reply are gone, so a caller cannot take them for new ones.
    EXPECT_EQ(reply.size, 0u);

    // A reply of 100 MB is refused at the limit; what came before stays.
    testing::internal::CaptureStdout();
    Context context;
    Update update{&context, 0, nullptr, 0};
    EXPECT_FALSE(Post(service.page("/huge").c_str(), update, &reply));
    const std::string out = testing::internal::GetCapturedStdout();
    // rfind with position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(out.rfind("curl_easy_perform() failed: ", 0), 0u) << out;
    EXPECT_LE(reply.size, kReplyLimit);
    EXPECT_GT(reply.size, 0u);
}

// libcurl takes a returned count other than the one it offered as an error and ends the transfer,
// which is how the limit stops a reply that is too long.
TEST(NetworkGet, WriteCallbackGrowsKeepsANulAndRefusesPastTheLimit)
{
    Memory block;
    char bytes[] = "abcdef";
    // The number of bytes is size times count: 1 * 3 here and 3 * 1 below append three bytes each.
    EXPECT_EQ(WriteMemoryCallback(bytes, 1, 3, &block), 3u);
    EXPECT_EQ(WriteMemoryCallback(bytes + 3, 3, 1, &block), 3u);
    ASSERT_EQ(block.size, 6u);
    EXPECT_STREQ(reinterpret_cast<char*>(block.data), "abcdef");
    EXPECT_EQ(WriteMemoryCallback(bytes, 1, 0, &block), 0u);

    // Six bytes are in the block already, so this fills it to exactly kReplyLimit, which is still
    // accepted.
    std::string big(kReplyLimit - 6, 'x');
    EXPECT_EQ(WriteMemoryCallback(big.data(), 1, big.size(), &block), big.size());
    EXPECT_EQ(WriteMemoryCallback(bytes, 1, 1, &block), 0u) << "one byte past the limit";
    EXPECT_EQ(block.size, kReplyLimit);
    // The product wraps to SIZE_MAX - 3, and adding that to the full block wraps again to four
    // below the limit, so a check of the plain sum would let it through.
    EXPECT_EQ(WriteMemoryCallback(bytes, SIZE_MAX / 2, 4, &block), 0u) << "size times count overflows";
}

// GetVersion reads a 'u' and eight hex digits in either letter case. Position 0 means the last
// nine bytes of the reply, another value the place where the record starts: in "SYNCu00000010tail"
// position 4 gives 0x10, or 16. A record that cannot be read gives 0.
TEST(NetworkVersion, VersionRecordAtTheEndOrAtAPosition)
{
    const struct
    {
        std::string reply;
        unsigned long position;
        uint32_t version;
    } cases[] = {
        {"SYNCu0000002A", 0, 42},
        {"u0000002a", 0, 42},
        {"SYNCuFFFFFFFF", 0, 0xFFFFFFFFu},
        {"u0000002", 0, 0}, // fewer than nine bytes
        {"", 0, 0},
        {"SYNCu00G0002A", 0, 0},      // not a hex digit
        {"SYNCu 000002A", 0, 0},      // a space is not a digit
        {"SYNCx0000002A", 0, 0},      // no 'u'
        {"SYNCu00000010tail", 4, 16}, // at a position
        {"SYNCu0000001", 4, 0},       // fewer than nine bytes after the position
        {"SYNCu00000010", 13, 0},     // the position at the end
        {"SYNCu00000010", 900, 0},    // and far past it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        const Memory reply(c.reply.data(), c.reply.size());
        EXPECT_EQ(GetVersion(reply, c.position), c.version);
    }
}

TEST(NetworkFailures, UnreachableServicePrintsTheFailureAndSessionRequestStillAnswersTrue)
{
    QxTest::LoopbackService service;
    const std::string dead = "http://127.0.0.1:" + std::to_string(deadPort());
    Context context;
    context.user = "ann";
    Update update{&context, 0, nullptr, 0};
    Memory reply;

    testing::internal::CaptureStdout();
    EXPECT_FALSE(Post((dead + "/live/sync.asp").c_str(), update, &reply));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "curl_easy_perform() failed: Couldn't connect to server\n");

    Session session;
    EXPECT_FALSE(session.Get((dead + "/live/checkout.asp").c_str(), reply)) << "not connected";
    // A name past the 63 characters of a fixed form buffer travels whole.
    const std::string name = std::string(80, 'n') + "&s=5";
    ASSERT_TRUE(session.Connect(name.c_str(), 1));
    testing::internal::CaptureStdout();
    // Session::Get answers true although the transfer failed, so a caller has to look at the
    // reply's size to know whether data came.
    EXPECT_TRUE(session.Get((dead + "/live/checkout.asp").c_str(), reply));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "curl_easy_perform() failed: Couldn't connect to server\n");
    EXPECT_EQ(reply.size, 0u);
    // A completed transfer that brought nothing is the one false answer.
    EXPECT_FALSE(session.Get(service.page("/live/checkout.asp").c_str(), reply));
    const auto fields = QxTest::formFields(service.server.requests().back().body);
    // All 84 characters arrive as one field, and the "&s=5" at their end does not displace the
    // session number 1.
    EXPECT_EQ(fields.at("u"), name);
    EXPECT_EQ(fields.at("s"), "1");
}

// The handler's answer never comes, so the 0.4 seconds given to the service must end the request.
TEST(NetworkFailures, HungServiceEndsAtTheConfiguredTimeOut)
{
    QxTest::LoopbackService service(0.4);
    service.server.setHandler([](const QxTest::HttpRequest&) { return QxTest::HttpResponse{"", true}; });
    Context context;
    Update update{&context, 2, nullptr, 0};
    Memory reply;
    testing::internal::CaptureStdout();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Post(service.page("/live/sync.asp").c_str(), update, &reply));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("curl_easy_perform() failed: Timeout was reached", 0), 0u) << out;
    // The lower bound shows that the request did wait, with a little slack for the timer; the
    // upper one is wide so that a slow machine still passes.
    EXPECT_GE(seconds, 0.35);
    EXPECT_LT(seconds, 5.0);
}
