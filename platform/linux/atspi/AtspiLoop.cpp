#include "platform/linux/atspi/AtspiLoop.h"

#include <glib.h>

namespace orvane::platform::linux_host {

// The loop's context while it runs; closed (and the context released) when the loop stops.
struct AtspiPoster::Mailbox {
    std::mutex mutex;
    GMainContext* context = nullptr;
};

namespace {

gboolean loopRunPosted(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void loopDeletePosted(gpointer data) {
    delete static_cast<std::function<void()>*>(data);
}

gboolean loopQuit(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}

} // namespace

void AtspiPoster::post(std::function<void()> work) const {
    std::lock_guard lock(mailbox_->mutex);
    if (!mailbox_->context)
        return;
    // An idle source per item: dispatched in the order attached, and never inline as g_main_context_invoke would
    // be on the loop's own thread. The source owns the work and deletes it whether it ran or not.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, loopRunPosted, new std::function<void()>(std::move(work)), loopDeletePosted);
    g_source_attach(source, mailbox_->context);
    g_source_unref(source);
}

AtspiLoop::AtspiLoop()
    : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)),
      mailbox_(std::make_shared<AtspiPoster::Mailbox>()) {
    mailbox_->context = g_main_context_ref(context_);
    thread_ = std::thread([this] { run(); });
}

AtspiLoop::~AtspiLoop() {
    {
        std::lock_guard lock(mailbox_->mutex);
        g_main_context_unref(mailbox_->context);
        mailbox_->context = nullptr;
    }
    // A source rather than g_main_loop_quit from here: a quit that came before the thread entered the loop would be
    // forgotten when it did.
    GSource* quit = g_idle_source_new();
    g_source_set_priority(quit, G_PRIORITY_HIGH);
    g_source_set_callback(quit, loopQuit, loop_, nullptr);
    g_source_attach(quit, context_);
    g_source_unref(quit);
    if (thread_.joinable())
        thread_.join();
    g_main_loop_unref(loop_);
    // Queued work is destroyed with the context, without running.
    g_main_context_unref(context_);
}

void AtspiLoop::run() {
    g_main_context_push_thread_default(context_);
    g_main_loop_run(loop_);
    g_main_context_pop_thread_default(context_);
}

} // namespace orvane::platform::linux_host
