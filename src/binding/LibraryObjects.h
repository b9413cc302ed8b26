#pragma once
// Owners of the media libraries' objects: each object has exactly one owner, which frees it with the
// library's own function when it goes (early returns and exceptions included).
//
// A deleter does nothing when the library has been unloaded meanwhile (its entry point is cleared):
// the object can then only be forgotten. Codec contexts are freed under the codec lock, as they are
// opened. For the library calls that fill a pointer they are given (avformat_open_input,
// av_dict_set, swr_alloc_set_opts2), take the pointer out with release() and hand the result to a
// new owner, or use TLibraryOut.
#include <cstdint>
#include <memory>

#include "CodecLock.h"
#include "EntryPoints.h"

namespace tessera {

namespace owners {
struct TFrameFree {
    void operator()(AVFrame* P) const {
        if (ff::av_frame_free) ff::av_frame_free(&P);
    }
};
struct TPacketFree {
    void operator()(AVPacket* P) const {
        if (ff::av_packet_free) ff::av_packet_free(&P);
    }
};
struct TCodecContextFree {
    void operator()(AVCodecContext* P) const {
        if (!ff::avcodec_free_context) return;
        TCodecLockGuard lock(CodecLock());
        ff::avcodec_free_context(&P);
    }
};
struct TInputClose {
    void operator()(AVFormatContext* P) const {
        if (ff::avformat_close_input) ff::avformat_close_input(&P);
    }
};
struct TDictionaryFree {
    void operator()(AVDictionary* P) const {
        if (ff::av_dict_free) ff::av_dict_free(&P);
    }
};
struct TScalerFree {
    void operator()(SwsContext* P) const {
        if (ff::sws_freeContext) ff::sws_freeContext(P);
    }
};
struct TResamplerFree {
    void operator()(SwrContext* P) const {
        if (ff::swr_free) ff::swr_free(&P);
    }
};
struct TBufferPoolUninit {
    void operator()(AVBufferPool* P) const {
        if (ff::av_buffer_pool_uninit) ff::av_buffer_pool_uninit(&P);
    }
};
struct TBufferFree {
    void operator()(uint8_t* P) const {
        if (ff::av_free) ff::av_free(P);
    }
};
}  // namespace owners

using TFramePtr = std::unique_ptr<AVFrame, owners::TFrameFree>;
using TPacketPtr = std::unique_ptr<AVPacket, owners::TPacketFree>;
using TCodecContextPtr = std::unique_ptr<AVCodecContext, owners::TCodecContextFree>;
using TInputPtr = std::unique_ptr<AVFormatContext, owners::TInputClose>;  // an opened input
using TDictionaryPtr = std::unique_ptr<AVDictionary, owners::TDictionaryFree>;
using TScalerPtr = std::unique_ptr<SwsContext, owners::TScalerFree>;
using TResamplerPtr = std::unique_ptr<SwrContext, owners::TResamplerFree>;
using TBufferPoolPtr = std::unique_ptr<AVBufferPool, owners::TBufferPoolUninit>;  // its buffers outlive it
using TLibraryBufferPtr = std::unique_ptr<uint8_t, owners::TBufferFree>;  // from av_malloc

// ---- Filter graphs ----
// A graph owns the filters made in it; the in/out lists are what a parse leaves over.
namespace owners {
struct TFilterGraphFree {
    void operator()(AVFilterGraph* P) const {
        if (ff::avfilter_graph_free) ff::avfilter_graph_free(&P);
    }
};
struct TFilterInOutFree {
    void operator()(AVFilterInOut* P) const {
        if (ff::avfilter_inout_free) ff::avfilter_inout_free(&P);
    }
};
}  // namespace owners

using TFilterGraphPtr = std::unique_ptr<AVFilterGraph, owners::TFilterGraphFree>;
using TFilterInOutPtr = std::unique_ptr<AVFilterInOut, owners::TFilterInOutFree>;  // a whole list

// Owners of the engine's output side and filters of packets and samples.
namespace owners {
struct TFormatContextFree {  // a context that was never opened as an input
    void operator()(AVFormatContext* P) const {
        if (ff::avformat_free_context) ff::avformat_free_context(P);
    }
};
// An output: its file is closed first (unless the muxer writes none itself), then the context freed.
// Whether the trailer is written is the muxing code's decision, never this one's.
struct TOutputClose {
    void operator()(AVFormatContext* P) const {
        if (!ff::avformat_free_context) return;
        if (P->pb && P->oformat && !(P->oformat->flags & AVFMT_NOFILE) && ff::avio_closep) ff::avio_closep(&P->pb);
        ff::avformat_free_context(P);
    }
};
// A codec context that is never opened (option trials): no codec lock is needed to free it.
struct TUnopenedCodecContextFree {
    void operator()(AVCodecContext* P) const {
        if (ff::avcodec_free_context) ff::avcodec_free_context(&P);
    }
};
struct TIOClose {  // a file the caller opened with avio_open2
    void operator()(AVIOContext* P) const {
        if (ff::avio_closep) ff::avio_closep(&P);
    }
};
struct TBitstreamFilterFree {
    void operator()(AVBSFContext* P) const {
        if (ff::av_bsf_free) ff::av_bsf_free(&P);
    }
};
struct TAudioFifoFree {
    void operator()(AVAudioFifo* P) const {
        if (ff::av_audio_fifo_free) ff::av_audio_fifo_free(P);
    }
};
// A plane table whose first entry holds all planes (av_samples_alloc).
struct TSampleBufferFree {
    void operator()(uint8_t** P) const {
        if (!ff::av_freep) return;
        ff::av_freep(&P[0]);
        ff::av_freep(&P);
    }
};
}  // namespace owners

// A decoded subtitle, freed when it goes (also when handing it on throws).
struct TDecodedSubtitle {
    AVSubtitle Sub{};
    TDecodedSubtitle() = default;
    TDecodedSubtitle(const TDecodedSubtitle&) = delete;
    TDecodedSubtitle& operator=(const TDecodedSubtitle&) = delete;
    ~TDecodedSubtitle() {
        if (ff::avsubtitle_free) ff::avsubtitle_free(&Sub);
    }
};

using TFormatContextPtr = std::unique_ptr<AVFormatContext, owners::TFormatContextFree>;
using TOutputContextPtr = std::unique_ptr<AVFormatContext, owners::TOutputClose>;  // an output being made
using TUnopenedCodecContextPtr = std::unique_ptr<AVCodecContext, owners::TUnopenedCodecContextFree>;
using TIOPtr = std::unique_ptr<AVIOContext, owners::TIOClose>;
using TBitstreamFilterPtr = std::unique_ptr<AVBSFContext, owners::TBitstreamFilterFree>;
using TAudioFifoPtr = std::unique_ptr<AVAudioFifo, owners::TAudioFifoFree>;
using TSampleBufferPtr = std::unique_ptr<uint8_t*, owners::TSampleBufferFree>;

inline TFramePtr MakeFrame() { return TFramePtr(ff::av_frame_alloc()); }
inline TPacketPtr MakePacket() { return TPacketPtr(ff::av_packet_alloc()); }

// A T** for a library call that replaces (or frees) what it is given; the owner takes the result
// at the end of the statement (so read the owner in the next one, not in the same expression):
//     ff::av_dict_set(TLibraryOut(options), "key", "value", 0);
template <class TOwner>
class TLibraryOut {
public:
    using TObject = typename TOwner::element_type;
    explicit TLibraryOut(TOwner& Owner) : Owner_(Owner), Raw_(Owner.release()) {}
    ~TLibraryOut() { Owner_.reset(Raw_); }
    TLibraryOut(const TLibraryOut&) = delete;
    TLibraryOut& operator=(const TLibraryOut&) = delete;
    operator TObject**() { return &Raw_; }

private:
    TOwner& Owner_;
    TObject* Raw_;
};

}  // namespace tessera

// ---- Output files (chunk joins) ----
// An output context with its file: the file is closed (when the format writes one) and the
// context freed. Write the trailer before the owner goes; it does not.
namespace tessera {
namespace owners {
struct TOutputFree {
    void operator()(AVFormatContext* P) const {
        if (!ff::avformat_free_context) return;
        if (P->pb && P->oformat && !(P->oformat->flags & AVFMT_NOFILE) && ff::avio_closep) ff::avio_closep(&P->pb);
        ff::avformat_free_context(P);
    }
};
}  // namespace owners
using TOutputPtr = std::unique_ptr<AVFormatContext, owners::TOutputFree>;
}  // namespace tessera
