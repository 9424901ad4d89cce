/*
 * Loads libavutil, libavcodec and libavformat at run time and fills a LibavFunctions with the
 * addresses of the functions the encoder and decoder call. The three libraries are opened in order
 * (util, codec, format), and the first that fails to open ends the load with the loader's message.
 * Every lookup shares one error string: after the first missing symbol, each later lookup returns
 * at once, so the message names only the first function that could not be found. The handles stay
 * open whether or not the load succeeds.
 */
#include "platform/linux/media/LibavFunctions.h"

#include <dlfcn.h>

namespace orvane::platform::linux_host {
namespace {

// dlerror hands back the message of the latest failed dlopen or dlsym and clears it, or null when
// none is pending; null becomes a fixed text so a failure always carries some reason.
std::string libavLoaderError() {
    const char* text = ::dlerror();
    return text != nullptr ? text : "unknown loader error";
}

// Never closed: see LibavFunctions.
std::expected<void*, std::string> openLibavLibrary(const std::string& name, int majorVersion) {
    // The soname pins the major version the headers were built against, e.g. "libavcodec" with a
    // major of 61 gives "libavcodec.so.61". RTLD_NOW binds all of the library's references at
    // open, so a broken dependency fails here rather than at a later call; RTLD_LOCAL keeps its
    // symbols out of the global scope, so they are reached only through dlsym on this handle.
    const std::string soname = name + ".so." + std::to_string(majorVersion);
    void* handle = ::dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return std::unexpected(libavLoaderError());
    return handle;
}

template <class Function>
bool resolveLibavSymbol(void* library, const char* symbol, Function& target, std::string& error) {
    // A lookup that already failed stops all later ones, keeping the first message intact.
    if (!error.empty())
        return false;
    ::dlerror();
    // The earlier dlerror call cleared any stale message, so the text read on failure belongs to
    // this lookup; a null address counts as missing.
    void* address = ::dlsym(library, symbol);
    if (address == nullptr) {
        error = "missing " + std::string(symbol) + ": " + libavLoaderError();
        return false;
    }
    // POSIX dlsym requires that an object pointer can be converted to a function pointer, which
    // this cast depends on.
    target = reinterpret_cast<Function>(address);
    return true;
}

} // namespace

std::expected<LibavFunctions, std::string> LibavFunctions::load() {
    const auto util = openLibavLibrary("libavutil", LIBAVUTIL_VERSION_MAJOR);
    if (!util)
        return std::unexpected(util.error());
    const auto codec = openLibavLibrary("libavcodec", LIBAVCODEC_VERSION_MAJOR);
    if (!codec)
        return std::unexpected(codec.error());
    const auto format = openLibavLibrary("libavformat", LIBAVFORMAT_VERSION_MAJOR);
    if (!format)
        return std::unexpected(format.error());

    // Value-initialisation sets every function pointer to null; a partly filled struct is never
    // returned, because any failed lookup leaves error non-empty.
    LibavFunctions f{};
    std::string error;
    resolveLibavSymbol(*util, "av_strerror", f.strerror, error);
    resolveLibavSymbol(*util, "av_malloc", f.malloc, error);
    resolveLibavSymbol(*util, "av_free", f.free, error);
    resolveLibavSymbol(*util, "av_freep", f.freep, error);
    resolveLibavSymbol(*util, "av_strdup", f.duplicateString, error);
    resolveLibavSymbol(*util, "av_channel_layout_default", f.channelLayoutDefault, error);
    resolveLibavSymbol(*util, "av_channel_layout_copy", f.channelLayoutCopy, error);
    resolveLibavSymbol(*util, "av_frame_alloc", f.frameAlloc, error);
    resolveLibavSymbol(*util, "av_frame_free", f.frameFree, error);
    resolveLibavSymbol(*util, "av_frame_unref", f.frameUnref, error);
    resolveLibavSymbol(*util, "av_frame_get_buffer", f.frameGetBuffer, error);
    resolveLibavSymbol(*codec, "avcodec_find_encoder", f.findEncoder, error);
    resolveLibavSymbol(*codec, "avcodec_alloc_context3", f.allocContext, error);
    resolveLibavSymbol(*codec, "avcodec_free_context", f.freeContext, error);
    resolveLibavSymbol(*codec, "avcodec_open2", f.open, error);
    resolveLibavSymbol(*codec, "avcodec_send_frame", f.sendFrame, error);
    resolveLibavSymbol(*codec, "avcodec_receive_packet", f.receivePacket, error);
    resolveLibavSymbol(*codec, "avcodec_parameters_from_context", f.parametersFromContext, error);
    resolveLibavSymbol(*codec, "av_packet_alloc", f.packetAlloc, error);
    resolveLibavSymbol(*codec, "av_packet_free", f.packetFree, error);
    resolveLibavSymbol(*codec, "av_packet_rescale_ts", f.packetRescaleTs, error);
    resolveLibavSymbol(*format, "avformat_alloc_output_context2", f.allocOutputContext, error);
    resolveLibavSymbol(*format, "avformat_free_context", f.freeFormatContext, error);
    resolveLibavSymbol(*format, "avformat_new_stream", f.newStream, error);
    resolveLibavSymbol(*format, "avformat_write_header", f.writeHeader, error);
    resolveLibavSymbol(*format, "av_interleaved_write_frame", f.interleavedWriteFrame, error);
    resolveLibavSymbol(*format, "av_write_trailer", f.writeTrailer, error);
    resolveLibavSymbol(*format, "avio_alloc_context", f.ioAllocContext, error);
    resolveLibavSymbol(*format, "avio_context_free", f.ioContextFree, error);
    resolveLibavSymbol(*format, "avio_flush", f.ioFlush, error);
    resolveLibavSymbol(*format, "avformat_alloc_context", f.allocFormatContext, error);
    resolveLibavSymbol(*format, "avformat_open_input", f.openInput, error);
    resolveLibavSymbol(*format, "avformat_find_stream_info", f.findStreamInfo, error);
    resolveLibavSymbol(*format, "avformat_close_input", f.closeInput, error);
    resolveLibavSymbol(*format, "av_find_best_stream", f.findBestStream, error);
    resolveLibavSymbol(*format, "av_read_frame", f.readFrame, error);
    resolveLibavSymbol(*codec, "av_packet_unref", f.packetUnref, error);
    resolveLibavSymbol(*codec, "avcodec_find_decoder", f.findDecoder, error);
    resolveLibavSymbol(*codec, "avcodec_parameters_to_context", f.parametersToContext, error);
    resolveLibavSymbol(*codec, "avcodec_send_packet", f.sendPacket, error);
    resolveLibavSymbol(*codec, "avcodec_receive_frame", f.receiveFrame, error);
    if (!error.empty())
        return std::unexpected(error);
    return f;
}

} // namespace orvane::platform::linux_host
