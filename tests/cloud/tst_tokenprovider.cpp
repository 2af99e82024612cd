// The token provider against a local token endpoint: the form it posts, the
// cached token, retries after network errors, the reply checks, and a
// server that never answers.
#include "LocalHttpServer.h"
#include "LogCapture.h"
#include "cloud/TokenProvider.h"
#include "simboard/SimClock.h"

#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

namespace {

// Wraps a JSON text in a 200 reply, so the tests that use it differ only in the body they serve.
HttpResponse token(const QByteArray& json)
{
    return HttpResponse{200, json};
}

// The lifetime of 3600 s is a JSON number and far above the 60 s that tokensThatDoNotLast shows to
// be too short, so a second request can be answered from the cache.
const QByteArray c_GoodToken = R"({"token_type":"Bearer","access_token":"tok-123","expires_in":3600})";

} // namespace

// Lets an EndlessBody travel in a QVariant, which the data column and QFETCH in repliesWithoutEnd
// need. It has to stand at global scope, ahead of that use.
Q_DECLARE_METATYPE(EndlessBody)

class TestTokenProvider : public QObject {
    Q_OBJECT

private slots:
    // QTest runs the private slots in this order. A slot ending in _data is not a test: it fills
    // the table for the slot of the same name, which then runs once per row.
    void postsTheFormAndCachesTheToken();
    void failures_data();
    void failures();
    void tokensThatDoNotLast_data();
    void tokensThatDoNotLast();
    void silentServerTimesOut();
    void repliesWithoutEnd_data();
    void repliesWithoutEnd();
};

void TestTokenProvider::postsTheFormAndCachesTheToken()
{
    LocalHttpServer server([](const HttpRequest&) { return token(c_GoodToken); });
    LogCapture log;
    // The password holds the characters that have a meaning of their own in a form: & and =
    // separate fields and values, and + stands for a space.
    TokenProvider provider(QUrl(server.url() + "/auth/token"), "user@x", "p&s=w +", {"client", "other"});
    QSignalSpy headers(&provider, &TokenProvider::authHeader);
    QSignalSpy errors(&provider, &TokenProvider::error);
    QVERIFY(provider.requestAuthHeader(1));
    QCOMPARE(headers.count(), 0); // fetched: from the event loop
    QTRY_COMPARE(headers.count(), 1);
    QCOMPARE(headers.first(), QVariantList({"Bearer", "tok-123"}));
    QCOMPARE(server.requests().size(), 1);
    const HttpRequest& sent = server.requests().first();
    QCOMPARE(sent.method, QByteArray("POST"));
    QCOMPARE(sent.path, QByteArray("/auth/token"));
    QCOMPARE(sent.headers.value("content-type"), QByteArray("application/x-www-form-urlencoded"));
    // Every reserved character has to arrive escaped: "p&s=w +" becomes p%26s%3Dw%20%2B, and the
    // two scopes are joined by one space, sent as %20.
    QCOMPARE(sent.body, QByteArray("username=user%40x&password=p%26s%3Dw%20%2B&scope=client%20other"));

    // Valid: emitted before the call returns, nothing sent.
    QVERIFY(provider.requestAuthHeader(1));
    QCOMPARE(headers.count(), 2);
    QCOMPARE(server.requests().size(), 1);
    QVERIFY(log.contains("Current token is valid"));
    QCOMPARE(errors.count(), 0);
    // Neither the token nor the password may reach the log, even though the provider logs what it
    // does with them.
    QVERIFY(!log.mentions("tok-123") && !log.mentions("p&s=w"));
}

void TestTokenProvider::failures_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    // The count passed to requestAuthHeader. The requests column is the total the server must see,
    // first attempt included: one retry gives two requests in the first row.
    QTest::addColumn<int>("retries");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QString>("message"); // the start of the error text

    QTest::newRow("401 twice, one retry") << 401 << QByteArray() << 1 << 2 << "Error requesting token (";
    QTest::newRow("500, no retry") << 500 << QByteArray() << 0 << 1 << "Error requesting token (";
    // The first attempt is made whatever the count: -3 leads to one request, just as 0 does.
    QTest::newRow("a negative count is no retry") << 500 << QByteArray() << -3 << 1 << "Error requesting token (";
    // From here on the server answers 200 with a body that fails a check. Such a reply ends the
    // request at once, so three allowed retries still mean one request.
    QTest::newRow("not JSON, never retried")
        << 200 << QByteArray("<html>") << 3 << 1 << "Error parsing response from the server '";
    QTest::newRow("not an object") << 200 << QByteArray("[1,2]") << 3 << 1 << "JSON document is not an object";
    QTest::newRow("no token_type") << 200 << QByteArray(R"({"access_token":"a","expires_in":10})") << 1 << 1
                                   << "token_type missing from response";
    QTest::newRow("no access_token") << 200 << QByteArray(R"({"token_type":"Bearer","expires_in":10})") << 1 << 1
                                     << "access_token missing from response";
    QTest::newRow("no expires_in") << 200 << QByteArray(R"({"token_type":"Bearer","access_token":"a"})") << 1 << 1
                                   << "expires_in missing from response";
    // What would add a header line to the upload.
    QTest::newRow("line break in the token")
        << 200 << QByteArray(R"({"token_type":"Bearer","access_token":"a\r\nX-Evil: 1","expires_in":10})") << 1 << 1
        << "access_token holds a control character";
    // In a raw string \n stays a backslash and an n. The JSON parser turns it into the line feed,
    // so the text itself is valid JSON and gets past the parser to the control character check.
    QTest::newRow("line feed in the type")
        << 200 << QByteArray(R"({"token_type":"Bearer\nX: 1","access_token":"a","expires_in":10})") << 1 << 1
        << "token_type holds a control character";
    // The NUL is written as a JSON escape because a real zero byte would end the text early: this
    // QByteArray constructor reads up to the first one.
    QTest::newRow("NUL in the token") << 200
                                      << QByteArray(
                                             R"({"token_type":"Bearer","access_token":"a\u0000b","expires_in":10})")
                                      << 1 << 1 << "access_token holds a control character";
}

void TestTokenProvider::failures()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, retries);
    QFETCH(int, requests);
    QFETCH(QString, message);
    int served = 0;
    // A null body in the table asks for a numbered one, "failure 1" and then "failure 2", so
    // successive replies differ. The handler captures by reference, which works because the row's
    // variables outlive the server.
    LocalHttpServer server([&](const HttpRequest&) {
        ++served;
        return HttpResponse{status, body.isNull() ? QByteArray("failure " + QByteArray::number(served)) : body};
    });
    LogCapture log;
    TokenProvider provider(QUrl(server.url() + "/token"), "id", "secret", {"client"});
    QSignalSpy headers(&provider, &TokenProvider::authHeader);
    QSignalSpy errors(&provider, &TokenProvider::error);
    provider.requestAuthHeader(retries);
    QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, 30000);
    // No further request follows: every request is a reply object of the
    // provider's until its end, and none is left.
    QTRY_VERIFY(provider.findChildren<QNetworkReply*>().isEmpty());
    QCOMPARE(server.requests().size(), requests);
    QCOMPARE(headers.count(), 0);
    const QString text = errors.first().first().toString();
    QVERIFY2(text.startsWith(message), qPrintable(text));
    // The text given to the signal's receivers must also be in the log at error level.
    QVERIFY(log.messagesAt(qlog::error).contains(text));
    if (requests > 1)
        QVERIFY(log.contains("Retry requesting token"));
}

void TestTokenProvider::tokensThatDoNotLast_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QVariantList>("emitted");
    // A lifetime equal to the margin leaves 60 - 60 = 0 s of use, so this is the largest value
    // that must not be cached.
    QTest::newRow("60 s is the margin") << QByteArray(R"({"token_type":"Bearer","access_token":"a","expires_in":60})")
                                        << QVariantList{"Bearer", "a"};
    // The same 3600 as in c_GoodToken but in quotes: a lifetime sent as text does not count as
    // one, though the token is still emitted.
    QTest::newRow("lifetime as text") << QByteArray(R"({"token_type":"Bearer","access_token":"a","expires_in":"3600"})")
                                      << QVariantList{"Bearer", "a"};
    // The lifetime is good here, so it is the type, the number 7, that keeps the token from being
    // used again.
    QTest::newRow("type not a string") << QByteArray(R"({"token_type":7,"access_token":"a","expires_in":3600})")
                                       << QVariantList{"", "a"};
}

void TestTokenProvider::tokensThatDoNotLast()
{
    // Emitted for this reply, but never valid for the next request.
    QFETCH(QByteArray, reply);
    QFETCH(QVariantList, emitted);
    LocalHttpServer server([&](const HttpRequest&) { return token(reply); });
    TokenProvider provider(QUrl(server.url() + "/token"), "id", "secret", {"client"});
    QSignalSpy headers(&provider, &TokenProvider::authHeader);
    provider.requestAuthHeader(0);
    QTRY_COMPARE(headers.count(), 1);
    QCOMPARE(headers.first(), emitted);
    provider.requestAuthHeader(0);
    // A valid cached token would have been emitted inside the call and made this 2 already, as in
    // postsTheFormAndCachesTheToken. Still 1 means that a new fetch has begun.
    QCOMPARE(headers.count(), 1);
    QTRY_COMPARE(headers.count(), 2);
    QCOMPARE(server.requests().size(), 2);
}

void TestTokenProvider::silentServerTimesOut()
{
    LocalHttpServer server([](const HttpRequest&) { return HttpResponse{200, {}, {}, true}; });
    TokenProvider provider(QUrl(server.url() + "/token"), "id", "secret", {"client"});
    // Both attempts have to run into this time-out before the error comes, so a short one keeps
    // the test quick.
    provider.setTransferTimeout(500);
    QSignalSpy errors(&provider, &TokenProvider::error);
    provider.requestAuthHeader(1);
    QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, 30000);
    // The first attempt and its one retry: a time-out without any answer is retried, unlike the
    // two bounds in repliesWithoutEnd.
    QCOMPARE(server.requests().size(), 2);
    QVERIFY2(errors.first().first().toString().startsWith("Error requesting token ("),
             qPrintable(errors.first().first().toString()));
}

// A server that streams a body without end, and one that sends a byte now
// and then and never finishes: the request ends with the bound it passed,
// without a retry (the same server would do the same), and the process
// holds no more than the cap of it.
void TestTokenProvider::repliesWithoutEnd_data()
{
    QTest::addColumn<EndlessBody>("body");
    QTest::addColumn<QString>("why");
    // Both texts are compared whole, limits included, so a changed limit in the provider needs a
    // change in its row here.
    QTest::newRow("streams without end") << EndlessBody::Stream << "the reply is larger than 65536 bytes";
    QTest::newRow("never finishes") << EndlessBody::Trickle << "the reply did not finish within 30 s";
}

void TestTokenProvider::repliesWithoutEnd()
{
    QFETCH(EndlessBody, body);
    QFETCH(QString, why);
    quellmar::sim::SimClock clock;
    // While the scope lives, the provider's time limit follows the simulated clock, and the test
    // can pass 30 s without waiting for them.
    quellmar::sim::SimClock::Scope scope(clock);
    LocalHttpServer server([body](const HttpRequest&) {
        HttpResponse response;
        response.endless = body;
        return response;
    });
    TokenProvider provider(QUrl(server.url() + "/token"), "id", "secret", {"client"});
    QSignalSpy errors(&provider, &TokenProvider::error);
    QSignalSpy headers(&provider, &TokenProvider::authHeader);
    // Taken once the server and provider exist, so the growth measured below comes from the
    // request. The server runs in this process, so its buffers count as well.
    const qint64 before = residentBytes();
    provider.requestAuthHeader(1);
    if (body == EndlessBody::Trickle) {
        // Bytes come, so no transfer time-out ends it; the time does.
        QTRY_VERIFY_WITH_TIMEOUT(server.endlessSent() >= 5, 30000);
        // Milliseconds to microseconds: 30 s are 30000 * 1000 = 30000000. This comes after the
        // wait above so that the limit passes in the middle of a reply, not before one has begun.
        clock.advanceUs(qint64(TokenProvider::c_ReplyTimeoutMs) * 1000);
    }
    QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, 30000);
    QCOMPARE(errors.first().first().toString(), "Error requesting token (OperationCanceledError): " + why);
    QCOMPARE(headers.count(), 0);
    QCOMPARE(server.requests().size(), 1);
    const qint64 grown = residentBytes() - before;
    // The shift binds tighter than the comparison: 32 << 20 is 33554432 bytes, far above the 65536
    // byte cap, which leaves room for growth that has nothing to do with the reply.
    QVERIFY2(grown < qint64(32) << 20, qPrintable(QString("%1 bytes more").arg(grown)));
    // Memory alone would not show a client that discards the bytes but keeps reading. What the
    // server managed to send does.
    QVERIFY2(server.endlessSent() < qint64(32) << 20, qPrintable(QString::number(server.endlessSent())));
}

// Supplies main() with the application object whose event loop the QTRY macros run. The moc file
// is included below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestTokenProvider)
#include "tst_tokenprovider.moc"
