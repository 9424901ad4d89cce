#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

#include <expected>
#include <string>

namespace orvane::platform::linux_host {

// The libav functions the AAC file writer and the audio player call, resolved at run time from libavutil, libavcodec
// and libavformat.
//
// They are opened when the first file is encoded or played rather than at process start: the distribution's libav
// pulls in some eighty codec, image and network libraries, about a quarter of an idle process's resident memory, for
// an encoder that runs only once a dictation ends and a decoder that runs only when the user listens to one. The
// libraries are opened by the major versions the build's headers describe, so a mismatched ABI is never loaded, and
// they stay loaded for the life of the process: several of the libraries they pull in cannot be unloaded safely.
struct LibavFunctions {
    // The libraries opened and every function resolved; the loader's reason otherwise.
    [[nodiscard]] static std::expected<LibavFunctions, std::string> load();

    decltype(&::av_strerror) strerror;
    decltype(&::av_malloc) malloc;
    decltype(&::av_free) free;
    decltype(&::av_freep) freep;
    decltype(&::av_strdup) duplicateString;
    decltype(&::av_channel_layout_default) channelLayoutDefault;
    decltype(&::av_channel_layout_copy) channelLayoutCopy;
    decltype(&::av_frame_alloc) frameAlloc;
    decltype(&::av_frame_free) frameFree;
    decltype(&::av_frame_unref) frameUnref;
    decltype(&::av_frame_get_buffer) frameGetBuffer;
    decltype(&::avcodec_find_encoder) findEncoder;
    decltype(&::avcodec_alloc_context3) allocContext;
    decltype(&::avcodec_free_context) freeContext;
    decltype(&::avcodec_open2) open;
    decltype(&::avcodec_send_frame) sendFrame;
    decltype(&::avcodec_receive_packet) receivePacket;
    decltype(&::avcodec_parameters_from_context) parametersFromContext;
    decltype(&::av_packet_alloc) packetAlloc;
    decltype(&::av_packet_free) packetFree;
    decltype(&::av_packet_rescale_ts) packetRescaleTs;
    decltype(&::avformat_alloc_output_context2) allocOutputContext;
    decltype(&::avformat_free_context) freeFormatContext;
    decltype(&::avformat_new_stream) newStream;
    decltype(&::avformat_write_header) writeHeader;
    decltype(&::av_interleaved_write_frame) interleavedWriteFrame;
    decltype(&::av_write_trailer) writeTrailer;
    decltype(&::avio_alloc_context) ioAllocContext;
    decltype(&::avio_context_free) ioContextFree;
    decltype(&::avio_flush) ioFlush;
    // Decoding.
    decltype(&::avformat_alloc_context) allocFormatContext;
    decltype(&::avformat_open_input) openInput;
    decltype(&::avformat_find_stream_info) findStreamInfo;
    decltype(&::avformat_close_input) closeInput;
    decltype(&::av_find_best_stream) findBestStream;
    decltype(&::av_read_frame) readFrame;
    decltype(&::av_packet_unref) packetUnref;
    decltype(&::avcodec_find_decoder) findDecoder;
    decltype(&::avcodec_parameters_to_context) parametersToContext;
    decltype(&::avcodec_send_packet) sendPacket;
    decltype(&::avcodec_receive_frame) receiveFrame;
};

} // namespace orvane::platform::linux_host
