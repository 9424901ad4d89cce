/*
 * Tests the built-in sign-in page and the HTTP response that carries it. The tests cut the inline
 * style and script out of the document and hash them with SHA-256 and Base64, then compare the
 * Content-Security-Policy header with those hashes. They also check that Content-Length counts
 * bytes, that the fixed headers are present, and that the forms, texts and script pieces the page
 * relies on are there.
 */
#include "orvane/account/BrowserSignInPage.h"

#include "orvane/foundation/Base64.h"
#include "platform/linux/LinuxCrypto.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orvane {
namespace {

// What sits between `open` and `close` in the document (the first such piece).
std::string signInPageBetween(const std::string& text, std::string_view open, std::string_view close) {
    // The close marker is searched only after the open marker, so a close that appears earlier in
    // the text is skipped.
    const auto start = text.find(open);
    const auto end = text.find(close, start + open.size());
    EXPECT_NE(start, std::string::npos);
    EXPECT_NE(end, std::string::npos);
    return text.substr(start + open.size(), end - start - open.size());
}

std::string signInPageHeader(const std::string& response, std::string_view name) {
    // The leading CRLF keeps the status line from matching, and the value ends at the next CRLF;
    // the first header of that name wins.
    return signInPageBetween(response, "\r\n" + std::string(name) + ": ", "\r\n");
}

TEST(BrowserSignInPage, ThePolicyAdmitsExactlyTheInlineStyleAndScriptAndNothingElse) {
    platform::linux_host::LinuxCrypto crypto;
    const std::string response = BrowserSignInPage::response(crypto);
    // The body starts after the first blank line, which ends the header block.
    const std::string document = response.substr(response.find("\r\n\r\n") + 4);
    // Hashed independently from what the browser will find inline.
    const auto hashOf = [&](const std::string& inline_) {
        const platform::Sha256Digest digest = crypto.sha256(inline_);
        // SHA-256 digest bytes in standard Base64 are the form that a 'sha256-' source in the
        // policy expects.
        return base64Encode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
    };
    const std::string style = signInPageBetween(document, "<style>", "</style>");
    const std::string script = signInPageBetween(document, "<script>", "</script>");
    EXPECT_EQ(signInPageHeader(response, "Content-Security-Policy"),
              "default-src 'none'; script-src 'sha256-" + hashOf(script) + "'; style-src 'sha256-" + hashOf(style) +
                  "'; connect-src 'self'; form-action 'none'; base-uri 'none'; frame-ancestors 'none'");
    EXPECT_EQ(style, BrowserSignInPage::styleText());
    EXPECT_EQ(script, BrowserSignInPage::scriptText());
    EXPECT_EQ(document.find("<script", document.find("<script") + 1), std::string::npos); // one script only
    // Any " on" anywhere in the document fails this, text included, so the page must avoid that
    // sequence even outside attributes.
    EXPECT_EQ(document.find(" on"), std::string::npos);                                   // no inline handlers
}

TEST(BrowserSignInPage, TheResponseIsOneClosedMessageMeasuredInBytes) {
    platform::linux_host::LinuxCrypto crypto;
    const std::string response = BrowserSignInPage::response(crypto);
    ASSERT_TRUE(response.starts_with("HTTP/1.1 200 OK\r\n"));
    const std::string document = BrowserSignInPage::document();
    EXPECT_TRUE(response.ends_with("\r\n\r\n" + document));
    EXPECT_EQ(signInPageHeader(response, "Content-Length"), std::to_string(document.size()));
    // Counts bytes that are not UTF-8 continuation bytes (10xxxxxx), that is, characters. Fewer
    // characters than bytes shows the length header counts bytes.
    const auto characters = std::count_if(document.begin(), document.end(),
                                          [](char c) { return (static_cast<unsigned char>(c) & 0xc0) != 0x80; });
    EXPECT_LT(static_cast<std::size_t>(characters), document.size()); // Cyrillic letters take two bytes each
    EXPECT_NE(document.find("Вход в Tavrin"), std::string::npos);
    for (const auto& [name, value] :
         {std::pair{"Content-Type", "text/html; charset=utf-8"}, std::pair{"Cache-Control", "no-store"},
          std::pair{"Referrer-Policy", "no-referrer"}, std::pair{"X-Content-Type-Options", "nosniff"},
          std::pair{"Connection", "close"}}) {
        EXPECT_EQ(signInPageHeader(response, name), value) << name;
    }
}

TEST(BrowserSignInPage, TheDocumentCarriesTheFormsAndTextsThePageNeeds) {
    const std::string document = BrowserSignInPage::document();
    for (const char* piece :
         {"<html lang=\"ru\">", "<meta charset=\"utf-8\">", "<title>Вход в Tavrin</title>", "id=\"email-form\"",
          "type=\"email\" autocomplete=\"email\" maxlength=\"254\" required", "id=\"code-form\" hidden",
          "inputmode=\"numeric\" autocomplete=\"one-time-code\" maxlength=\"10\" pattern=\"[0-9]{6,10}\" required",
          "<p id=\"status\" role=\"status\"></p>", "Получить код", "Подтвердить", "Войдите по коду из письма."}) {
        EXPECT_NE(document.find(piece), std::string::npos) << piece;
    }
    const std::string_view script = BrowserSignInPage::scriptText();
    for (const char* piece : {"history.replaceState(null, \"\", \"/\")", "credentials: \"omit\"", "redirect: \"error\"",
                              "Эта почта уже связана с другим аккаунтом. Вернитесь в Tavrin.",
                              "Код не подошёл. Проверьте цифры или запросите новый код в Tavrin.",
                              "Вход подтверждён. Вернитесь в Tavrin.", "textContent"}) {
        EXPECT_NE(script.find(piece), std::string_view::npos) << piece;
    }
    // Status texts must be set through textContent, so no markup in them is parsed.
    EXPECT_EQ(script.find("innerHTML"), std::string_view::npos); // texts go in as plain text only
}

} // namespace
} // namespace orvane
