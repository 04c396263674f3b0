/*
 * Exercises SmtpClient against a local MailServer running in STARTTLS, implicit TLS or cleartext
 * mode, and tests the pure helpers FormatMessage, ParseMailAddresses and ParseMailSecurity.
 * ServerOf builds client settings that match each MailServer's login and authority file. Notice
 * builds a message whose non-ASCII name and subject, and whose body line starting with ".", test
 * the encoding. Received messages are read back through MailServer's accessors, and their bodies
 * are decoded with libsodium's base64. SilentServer is a bare listening socket that never answers;
 * it shows that Check ends through its own time-out or through the stop flag.
 */
#include "core/smtp.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

#include "support/mail_server.h"

namespace duvo {
namespace {

using testing::MailServer;

// Decoded base64 is never longer than its text, so a buffer of the input's size is enough. The
// "\r\n" argument makes libsodium skip line breaks, so wrapped base64 decodes as one piece. The
// result is cut to the length actually decoded.
std::string Unbase64(const std::string& text) {
  std::string out(text.size(), '\0');
  std::size_t len = 0;
  sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.c_str(),
                    text.size(), "\r\n", &len, nullptr, sodium_base64_VARIANT_ORIGINAL);
  out.resize(len);
  return out;
}

// The body of a received message, decoded.
std::string BodyOf(const std::string& data) {
  // The body starts after the first blank line, so the headers must end with CR LF CR LF.
  return Unbase64(data.substr(data.find("\r\n\r\n") + 4));
}

// The client connects to loopback on the test server's port with the same user and password the
// tests give MailServer. The password holds a blank and a non-ASCII character, so the login must
// carry them as they are. The 5 s time-outs make a failing case end quickly.
SmtpServer ServerOf(const MailServer& server, MailSecurity security) {
  SmtpServer s;
  s.host = "127.0.0.1";
  s.port = server.port();
  s.security = security;
  s.user = "clerk";
  s.password = "p@ss 密";
  s.ca_file = MailServer::CaFile();
  s.connect_timeout_s = 5;
  s.stall_timeout_s = 5;
  return s;
}

// The second body line starts with ".". The body is base64-encoded, so that dot needs no escaping.
// The name and subject are non-ASCII, so they must become encoded words.
MailMessage Notice(const std::string& to) {
  return {{"billing@example.com", "澄川公司"},
          {to},
          "澄川銀行全國繳費扣款通知",
          "王小明您好：\r\n.一行以點開頭\r\n※此為系統自動發出之郵件，請勿直接回信。"};
}

struct ModeCase {
  MailServer::Mode server;
  MailSecurity client;
};

class SmtpModes : public ::testing::TestWithParam<ModeCase> {};

// One run covers three things. The check and the first message share a single connection. A
// refused recipient gives refused with the server's own 550 line. The next message still goes
// through, but on a new connection, so two connections in all.
TEST_P(SmtpModes, SendsOverAVerifiedConnectionAndKeepsTheServersAnswers) {
  MailServer server(GetParam().server, "clerk", "p@ss 密");
  server.RejectRecipient("nobody@example.com");
  SmtpClient client(ServerOf(server, GetParam().client));

  const SmtpResult check = client.Check();
  EXPECT_TRUE(check.ok) << check.answer;
  const SmtpResult first = client.Send(Notice("payer@example.com"));
  ASSERT_TRUE(first.ok) << first.answer;
  EXPECT_EQ(first.answer, "250 2.0.0 Ok: queued as TEST1");
  EXPECT_EQ(server.connections(), 1);  // the check's connection carried the message

  const SmtpResult refused = client.Send(Notice("nobody@example.com"));
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(refused.refused);
  EXPECT_EQ(refused.answer, "550 5.1.1 <nobody@example.com>: Recipient address rejected");

  // A refused recipient leaves the run able to go on.
  const SmtpResult after = client.Send(Notice("other@example.com"));
  EXPECT_TRUE(after.ok) << after.answer;

  const std::vector<MailServer::Received> got = server.messages();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].from, "billing@example.com");
  EXPECT_EQ(got[0].to, "payer@example.com");
  EXPECT_EQ(got[1].to, "other@example.com");
  // The body does not depend on the recipient, so a Notice built for any address supplies the
  // expected text.
  EXPECT_EQ(BodyOf(got[0].data), Notice("").body);
  EXPECT_NE(got[0].data.find("Subject: =?UTF-8?B?"), std::string::npos);
  // After a refusal libcurl says goodbye and the next message starts a connection of its own.
  EXPECT_EQ(server.connections(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Security, SmtpModes,
    ::testing::Values(ModeCase{MailServer::Mode::kStartTls, MailSecurity::kStartTls},
                      ModeCase{MailServer::Mode::kImplicitTls, MailSecurity::kImplicitTls}));

// What must never get a message through: every case fails before the server takes one.
TEST(Smtp, RefusesWhatIsNotASafeConnection) {
  // other_ca swaps in an authority that did not sign the server's certificate. closed_port points
  // at a port with no listener. password replaces the one the server expects.
  struct Case {
    const char* what;
    MailServer::Mode mode;
    MailSecurity security;
    bool other_ca;
    bool closed_port;
    const char* password;
  };
  const Case cases[] = {
      {"cleartext server", MailServer::Mode::kCleartext, MailSecurity::kStartTls, false, false,
       "p@ss 密"},
      {"certificate of an authority not trusted", MailServer::Mode::kStartTls,
       MailSecurity::kStartTls, true, false, "p@ss 密"},
      {"implicit TLS with the wrong authority", MailServer::Mode::kImplicitTls,
       MailSecurity::kImplicitTls, true, false, "p@ss 密"},
      {"server down", MailServer::Mode::kStartTls, MailSecurity::kStartTls, false, true, "p@ss 密"},
      {"wrong password", MailServer::Mode::kStartTls, MailSecurity::kStartTls, false, false,
       "wrong"},
  };
  // In every case Check fails with some explanation. Send fails without refused, since nothing got
  // as far as the server judging a message. The server stores nothing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MailServer server(c.mode, "clerk", "p@ss 密");
    SmtpServer settings = ServerOf(server, c.security);
    if (c.other_ca) settings.ca_file = MailServer::OtherCaFile();
    if (c.closed_port) settings.port = MailServer::ClosedPort();
    settings.password = c.password;
    SmtpClient client(settings);
    const SmtpResult check = client.Check();
    EXPECT_FALSE(check.ok);
    EXPECT_FALSE(check.answer.empty());
    const SmtpResult sent = client.Send(Notice("payer@example.com"));
    EXPECT_FALSE(sent.ok);
    EXPECT_FALSE(sent.refused) << sent.answer;
    EXPECT_TRUE(server.messages().empty());
  }
}

// Thirty ASCII characters plus twenty-four CJK characters make a subject too long for one encoded
// word. This forces FormatMessage to emit several words.
TEST(Smtp, MessageHeadersAreAsciiAndLongSubjectsSplitBetweenCharacters) {
  MailMessage m = Notice("payer@example.com");
  m.subject = std::string(30, 'x') + "澄川銀行全國繳費扣款通知澄川銀行全國繳費扣款通知";
  const std::string text = FormatMessage(m, "Sun, 13 Dec 2026 10:00:00 +0800", "abc");
  const std::string head = text.substr(0, text.find("\r\n\r\n"));
  // Every header byte must be 7-bit.
  for (char c : head) ASSERT_TRUE(static_cast<unsigned char>(c) < 0x80);
  EXPECT_NE(head.find("Message-ID: <abc@example.com>"), std::string::npos);
  EXPECT_NE(head.find("To: <payer@example.com>"), std::string::npos);
  // Each encoded word decodes to whole characters and the words join to the subject.
  std::string subject;
  // "Subject: " is 9 characters. The value runs up to the MIME-Version header, which must follow
  // it, and may include folding between the words.
  std::size_t at = head.find("Subject: ");
  const std::size_t end = head.find("\r\nMIME-Version");
  std::string words = head.substr(at + 9, end - at - 9);
  // Each word opens with the 10-character "=?UTF-8?B?" and closes with "?=". Its payload is
  // decoded and appended, and pos moves past the closing mark.
  for (std::size_t pos = 0; (pos = words.find("=?UTF-8?B?", pos)) != std::string::npos;) {
    const std::size_t close = words.find("?=", pos + 10);
    // The length checked covers the whole word, delimiters included, and must stay within the
    // 75-character limit for encoded words.
    ASSERT_LE(close - pos + 2, 75u);
    subject += Unbase64(words.substr(pos + 10, close - pos - 10));
    pos = close + 2;
  }
  EXPECT_EQ(subject, m.subject);
  EXPECT_EQ(BodyOf(text), m.body);
}

// Cases cover trimming and dropped empty items, CR LF header and envelope injection, the control
// characters 0x01 and 0x7f, two "@", a ";" separator, a missing "@" and an empty local part. An
// empty list succeeds with no addresses.
TEST(Smtp, AListOfAddressesIsTakenWholeOrNotAtAll) {
  struct Case {
    const char* list;
    bool ok;
    std::vector<std::string> addresses;
  };
  const Case cases[] = {
      {"payer@example.com", true, {"payer@example.com"}},
      {" a@x.tw , b@y.tw,,", true, {"a@x.tw", "b@y.tw"}},
      {"", true, {}},
      {"a@x.tw\r\nBcc: evil@x.tw", false, {}},
      {"a@x.tw, evil@x.tw>\r\nRCPT TO:<more@x.tw", false, {}},
      {"a@x.tw,b@y\x01.tw", false, {}},
      {"a@x.tw,b@y\x7f.tw", false, {}},
      {"a@b@x.tw", false, {}},
      {"a@x.tw;b@y.tw", false, {}},
      {"a@x.tw, nobody", false, {}},
      {"@x.tw", false, {}},
  };
  for (const Case& c : cases) {
    // The vector starts non-empty, so each case also shows that the result replaces it: the parsed
    // list on success, an empty list on failure.
    std::vector<std::string> got = {"left over"};
    EXPECT_EQ(ParseMailAddresses(c.list, &got), c.ok) << c.list;
    EXPECT_EQ(got, c.addresses) << c.list;
  }
}

// Two recipients go into one message: both appear in the envelope and both in a single To header.
TEST(Smtp, OneMessageGoesToEveryAddressAndNothingCanBeSlippedIntoIt) {
  MailServer server(MailServer::Mode::kStartTls, "clerk", "p@ss 密");
  SmtpClient client(ServerOf(server, MailSecurity::kStartTls));
  MailMessage m = Notice("a@example.com");
  m.to.push_back("b@example.com");
  const SmtpResult sent = client.Send(m);
  ASSERT_TRUE(sent.ok) << sent.answer;
  ASSERT_EQ(server.messages().size(), 1u);
  EXPECT_EQ(server.messages()[0].recipients,
            (std::vector<std::string>{"a@example.com", "b@example.com"}));
  EXPECT_NE(server.messages()[0].data.find("\r\nTo: <a@example.com>, <b@example.com>\r\n"),
            std::string::npos);

  // Handed an address that is not plain, the client sends nothing at all.
  for (const char* bad : {"a@x.tw\r\nBcc: evil@x.tw", "a@x.tw>\r\nRCPT TO:<evil@x.tw"}) {
    const SmtpResult r = client.Send(Notice(bad));
    EXPECT_FALSE(r.ok);
    MailMessage from_bad = Notice("a@example.com");
    from_bad.from.address = bad;
    EXPECT_FALSE(client.Send(from_bad).ok);
  }
  // An empty recipient list is refused too. The server count stays at the one message sent
  // earlier.
  EXPECT_FALSE(client.Send(MailMessage{{"billing@example.com", ""}, {}, "s", "b"}).ok);
  EXPECT_EQ(server.messages().size(), 1u);
}

// A server that takes the connection and never says a word.
class SilentServer {
 public:
  // The sockaddr is zeroed, so port 0 lets the kernel choose a free port, which getsockname then
  // reads back. With a backlog of 4, connections succeed even though accept is never called, so
  // the client waits for a greeting that never comes.
  SilentServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 4);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~SilentServer() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// The first client has one-minute connect and stall limits, so only the one-second check_timeout_s
// can end its Check. Its answer is therefore not kStoppedAnswer.
TEST(Smtp, TheCheckOfASilentServerEndsWhenStoppedOrAfterItsOwnTimeOut) {
  SilentServer silent;
  SmtpServer settings;
  settings.host = "127.0.0.1";
  settings.port = silent.port();
  settings.connect_timeout_s = 60;
  settings.stall_timeout_s = 60;
  settings.check_timeout_s = 1;
  {
    SmtpClient client(settings);
    const SmtpResult r = client.Check();
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.answer, kStoppedAnswer);
  }
  settings.check_timeout_s = 60;
  SmtpClient client(settings);
  // The flag is set before Check starts, so Check returns kStoppedAnswer even though every
  // time-out is a minute.
  std::atomic<bool> stop{true};
  client.SetStop(&stop);
  const SmtpResult r = client.Check();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.answer, kStoppedAnswer);
}

TEST(Smtp, SecurityModesHaveNoCleartextName) {
  MailSecurity s;
  // Lowercase "starttls" is accepted. The empty string and every cleartext-sounding name are
  // rejected.
  EXPECT_TRUE(ParseMailSecurity("starttls", &s));
  EXPECT_EQ(s, MailSecurity::kStartTls);
  EXPECT_TRUE(ParseMailSecurity("TLS", &s));
  EXPECT_EQ(s, MailSecurity::kImplicitTls);
  for (const char* text : {"", "none", "plain", "cleartext", "off"}) {
    EXPECT_FALSE(ParseMailSecurity(text, &s)) << text;
  }
}

}  // namespace
}  // namespace duvo
