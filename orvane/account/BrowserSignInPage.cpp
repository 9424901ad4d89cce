/*
 * Serves the browser sign-in page as one self-contained HTTP response. document() splices the
 * fixed style and script between fixed HTML fragments, and response() wraps that document in
 * headers whose content-security policy admits the inline style and script only by their SHA-256
 * hash sources. Both hashes come from the same constants that are spliced in, so they match as
 * long as both are inserted byte for byte. Each response() call rebuilds the document and both
 * hashes.
 */
#include "orvane/account/BrowserSignInPage.h"

#include "orvane/foundation/Base64.h"
#include "platform/Crypto.h"

namespace orvane {
namespace {

// Any edit here changes the style's hash, which response() recomputes. The !important on [hidden]
// is needed because form{display:grid} would otherwise override the hidden attribute the script
// toggles. #status:empty keeps the status line invisible until the script writes to it.
constexpr std::string_view kSignInPageStyle =
    ":root{color-scheme:light;font-family:system-ui,-apple-system,\"Segoe UI\",sans-serif;color:#202225;"
    "background:#f6f6f4}"
    "body{margin:0;min-height:100vh;box-sizing:border-box;display:grid;place-items:center;padding:24px}"
    "main{width:100%;max-width:420px;box-sizing:border-box;background:#fff;border:1px solid #e7e7e3;"
    "border-radius:20px;padding:32px;box-shadow:0 12px 32px rgba(32,34,37,.08)}"
    "h1{margin:0 0 8px;font-size:25px;letter-spacing:-.01em}"
    "p{color:#666963}"
    "form{display:grid;gap:10px}"
    "label{font-size:14px;font-weight:600}"
    "[hidden]{display:none!important}"
    "input,button{width:100%;min-height:48px;box-sizing:border-box;border-radius:10px;font:inherit}"
    "input{border:1px solid #d8dad5;padding:0 13px;background:#fff}"
    "button{border:0;background:#202225;color:#fff;font-weight:600}"
    "button:disabled{opacity:.5}"
    ":focus-visible{outline:3px solid #9aabf7;outline-offset:2px}"
    "#status{margin:18px 0 0;font-size:14px}"
    "#status:empty{display:none}";

// The state arrives in the address fragment and is read once; replaceState then drops it from the
// address bar and history. sendStep posts {state, value} as JSON with credentials omitted and
// redirects treated as errors. It maps 409 to email_conflict and 422 to rejected. A 2xx whose JSON
// has ok === true maps to ok, and anything else, including an unparsable body, maps to unknown.
// Only a rejected code re-enables its button, and the code field is cleared after every attempt.
constexpr std::string_view kSignInPageScript = R"js("use strict";
const state = location.hash.slice(1);
history.replaceState(null, "", "/");
const statusLine = document.getElementById("status");
const emailForm = document.getElementById("email-form");
const codeForm = document.getElementById("code-form");
const show = (text) => { statusLine.textContent = text; };
async function sendStep(path, value) {
  const response = await fetch(path, {
    method: "POST",
    credentials: "omit",
    redirect: "error",
    headers: {"Content-Type": "application/json"},
    body: JSON.stringify({state: state, value: value})
  });
  if (response.status === 409) return "email_conflict";
  if (response.status === 422) return "rejected";
  if (response.ok) {
    try {
      const reply = await response.json();
      if (reply !== null && reply.ok === true) return "ok";
    } catch (error) {}
  }
  return "unknown";
}
emailForm.addEventListener("submit", async (event) => {
  event.preventDefault();
  emailForm.querySelector("button").disabled = true;
  try {
    const outcome = await sendStep("/email", document.getElementById("email").value);
    if (outcome === "email_conflict") {
      show("Эта почта уже связана с другим аккаунтом. Вернитесь в Tavrin.");
      return;
    }
    if (outcome === "ok") {
      emailForm.hidden = true;
      codeForm.hidden = false;
      show("Введите код из письма.");
      document.getElementById("code").focus();
      return;
    }
  } catch (error) {}
  show("Не удалось подтвердить отправку кода. Проверьте почту и вернитесь в Tavrin.");
});
codeForm.addEventListener("submit", async (event) => {
  event.preventDefault();
  const button = codeForm.querySelector("button");
  const field = document.getElementById("code");
  button.disabled = true;
  try {
    const outcome = await sendStep("/code", field.value);
    if (outcome === "rejected") {
      show("Код не подошёл. Проверьте цифры или запросите новый код в Tavrin.");
      button.disabled = false;
    } else if (outcome === "ok") {
      codeForm.hidden = true;
      show("Вход подтверждён. Вернитесь в Tavrin.");
    } else {
      show("Не удалось установить результат входа. Вернитесь в Tavrin и проверьте аккаунт.");
    }
  } catch (error) {
    show("Не удалось установить результат входа. Вернитесь в Tavrin и проверьте аккаунт.");
  }
  field.value = "";
});
)js";

constexpr std::string_view kSignInPageHead = "<!doctype html>\n"
                                             "<html lang=\"ru\">\n"
                                             "<head>\n"
                                             "<meta charset=\"utf-8\">\n"
                                             "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">\n"
                                             "<title>Вход в Tavrin</title>\n"
                                             "<style>";

// The code form starts hidden and appears only after the email step answers ok. Its pattern
// accepts 6 to 10 digits. The forms have no action: the script cancels submission, and form-action
// 'none' blocks any fallback navigation.
constexpr std::string_view kSignInPageBody =
    "</style>\n"
    "</head>\n"
    "<body>\n"
    "<main>\n"
    "<h1>Вход в Tavrin</h1>\n"
    "<p>Войдите по коду из письма.</p>\n"
    "<form id=\"email-form\">\n"
    "<label for=\"email\">Электронная почта</label>\n"
    "<input id=\"email\" name=\"email\" type=\"email\" autocomplete=\"email\" maxlength=\"254\" required>\n"
    "<button type=\"submit\">Получить код</button>\n"
    "</form>\n"
    "<form id=\"code-form\" hidden>\n"
    "<label for=\"code\">Код из письма</label>\n"
    "<input id=\"code\" name=\"code\" inputmode=\"numeric\" autocomplete=\"one-time-code\" maxlength=\"10\" "
    "pattern=\"[0-9]{6,10}\" required>\n"
    "<button type=\"submit\">Подтвердить</button>\n"
    "</form>\n"
    "<p id=\"status\" role=\"status\"></p>\n"
    "</main>\n"
    "<script>";

constexpr std::string_view kSignInPageEnd = "</script>\n"
                                            "</body>\n"
                                            "</html>\n";

} // namespace

// These are the exact bytes placed in the style element, so hashing them matches what response()
// declares.
std::string_view BrowserSignInPage::styleText() {
    return kSignInPageStyle;
}

std::string_view BrowserSignInPage::scriptText() {
    return kSignInPageScript;
}

// Reserving the summed size of the five fragments lets the appends run without reallocating.
std::string BrowserSignInPage::document() {
    std::string text;
    text.reserve(kSignInPageHead.size() + kSignInPageStyle.size() + kSignInPageBody.size() + kSignInPageScript.size() +
                 kSignInPageEnd.size());
    text.append(kSignInPageHead).append(kSignInPageStyle).append(kSignInPageBody);
    text.append(kSignInPageScript).append(kSignInPageEnd);
    return text;
}

// The digest bytes are reinterpreted as chars and Base64-encoded. A 32-byte SHA-256 digest gives
// 44 characters ending in one '='.
std::string BrowserSignInPage::hashSource(platform::Crypto& crypto, std::string_view text) {
    const platform::Sha256Digest digest = crypto.sha256(text);
    return "sha256-" + base64Encode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

// Content-Length counts the bytes of the UTF-8 body, so each Cyrillic letter counts as two. The
// policy allows fetches only to the page's own origin and forbids framing, base changes and form
// submission.
std::string BrowserSignInPage::response(platform::Crypto& crypto) {
    const std::string body = document();
    return "HTTP/1.1 200 OK\r\n"
           "Content-Type: text/html; charset=utf-8\r\n"
           "Cache-Control: no-store\r\n"
           "Referrer-Policy: no-referrer\r\n"
           "X-Content-Type-Options: nosniff\r\n"
           "Content-Security-Policy: default-src 'none'; script-src '" +
           hashSource(crypto, kSignInPageScript) + "'; style-src '" + hashSource(crypto, kSignInPageStyle) +
           "'; connect-src 'self'; form-action 'none'; base-uri 'none'; frame-ancestors 'none'\r\n"
           "Content-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

} // namespace orvane
