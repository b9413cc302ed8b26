#pragma once
// Entry points of the media libraries, one list per library. Each name becomes a function-pointer
// variable ff::name of the type the installed headers give it; the loader fills the variables of a
// library when it binds it and clears them all when it unloads it. Adding a call to a library function
// means adding its name to the list of its library, nothing else.
#include "MediaHeaders.h"

#define TESSERA_AVUTIL_ENTRY_POINTS(X) \
    X(avutil_version) X(av_log) X(av_log_set_callback) X(av_log_set_level) X(av_log_get_level) \
    X(av_log_default_callback) X(av_malloc) X(av_mallocz) X(av_free) X(av_freep) X(av_strdup) X(av_reduce) \
    X(av_rescale_q) X(av_find_nearest_q_idx) X(av_d2q) X(av_strerror) X(av_gettime) X(av_gettime_relative) \
    X(av_usleep) X(av_dict_get) X(av_dict_set) X(av_dict_set_int) X(av_dict_free) X(av_dict_copy) \
    X(av_dict_count) X(av_opt_find) X(av_opt_next) X(av_opt_set) X(av_opt_set_int) X(av_opt_set_double) \
    X(av_opt_set_bin) X(av_opt_set_from_string) X(av_opt_set_dict2) X(av_opt_get) X(av_opt_get_int) \
    X(av_parse_video_rate) X(av_parse_video_size) X(av_parse_time) X(av_get_pix_fmt) X(av_get_pix_fmt_name) \
    X(av_get_pix_fmt_string) X(av_pix_fmt_desc_get) X(av_pix_fmt_desc_next) X(av_pix_fmt_desc_get_id) \
    X(av_get_sample_fmt) X(av_get_sample_fmt_name) X(av_get_sample_fmt_string) X(av_sample_fmt_is_planar) \
    X(av_get_packed_sample_fmt) X(av_get_planar_sample_fmt) X(av_samples_set_silence) X(av_samples_alloc) \
    X(av_get_picture_type_char) X(av_frame_alloc) X(av_frame_free) X(av_frame_unref) X(av_frame_ref) \
    X(av_frame_move_ref) X(av_frame_get_buffer) X(av_frame_make_writable) X(av_frame_copy) \
    X(av_frame_copy_props) X(av_image_fill_arrays) X(av_image_get_buffer_size) X(av_image_copy) \
    X(av_image_check_size) X(av_image_fill_max_pixsteps) X(av_channel_layout_default) \
    X(av_channel_layout_uninit) X(av_channel_layout_from_mask) X(av_buffer_pool_init) X(av_buffer_pool_get) \
    X(av_buffer_pool_uninit) X(av_channel_layout_copy) X(av_channel_layout_compare) X(av_audio_fifo_alloc) \
    X(av_audio_fifo_free) X(av_audio_fifo_write) X(av_audio_fifo_read) X(av_audio_fifo_size) \
    X(av_display_rotation_get) X(av_display_rotation_set) X(av_color_primaries_name) X(av_color_transfer_name) \
    X(av_color_space_name) X(av_color_range_name)

#define TESSERA_SWRESAMPLE_ENTRY_POINTS(X) \
    X(swresample_version) X(swr_alloc_set_opts2) X(swr_init) X(swr_convert) X(swr_free) \
    X(swr_set_compensation) X(swr_get_out_samples) X(swr_get_delay)

#define TESSERA_SWSCALE_ENTRY_POINTS(X) \
    X(swscale_version) X(sws_getContext) X(sws_getCachedContext) X(sws_scale) X(sws_freeContext)

#define TESSERA_POSTPROC_ENTRY_POINTS(X) X(postproc_version)

#define TESSERA_AVCODEC_ENTRY_POINTS(X) \
    X(avcodec_version) X(avcodec_find_decoder) X(av_packet_move_ref) X(avcodec_find_decoder_by_name) X(avcodec_find_encoder) \
    X(avcodec_find_encoder_by_name) X(avcodec_alloc_context3) X(avcodec_free_context) X(avcodec_open2) \
    X(avcodec_close) X(avcodec_parameters_to_context) X(avcodec_parameters_from_context) \
    X(avcodec_parameters_copy) X(avcodec_parameters_alloc) X(avcodec_parameters_free) X(avcodec_send_packet) \
    X(avcodec_receive_frame) X(avcodec_send_frame) X(avcodec_receive_packet) X(avcodec_flush_buffers) \
    X(avcodec_decode_subtitle2) X(avcodec_encode_subtitle) X(avsubtitle_free) \
    X(avcodec_find_best_pix_fmt_of_list) X(avcodec_get_class) X(avcodec_get_name) X(av_codec_iterate) \
    X(av_packet_alloc) X(av_packet_clone) X(av_packet_free) X(av_packet_unref) X(av_packet_ref) X(av_packet_rescale_ts) \
    X(av_packet_get_side_data) X(av_new_packet) X(av_bsf_get_by_name) X(av_bsf_alloc) X(av_bsf_init) \
    X(av_bsf_send_packet) X(av_bsf_receive_packet) X(av_bsf_free) X(av_bsf_list_parse_str) \
    X(avcodec_descriptor_get) X(avcodec_descriptor_next) X(av_codec_is_encoder) X(av_codec_is_decoder)

#define TESSERA_AVFORMAT_ENTRY_POINTS(X) \
    X(avformat_version) X(avformat_alloc_context) X(avformat_free_context) X(avformat_alloc_output_context2) \
    X(avformat_open_input) X(avformat_close_input) X(avformat_find_stream_info) X(avformat_new_stream) \
    X(avformat_write_header) X(av_write_trailer) X(av_interleaved_write_frame) X(av_write_frame) X(av_read_frame) \
    X(av_seek_frame) X(av_find_input_format) X(av_guess_format) X(av_guess_codec) X(av_codec_get_id) \
    X(av_codec_get_tag) X(av_filename_number_test) X(av_dump_format) X(av_muxer_iterate) X(avio_open2) \
    X(avio_closep) X(avio_flush) X(avio_size) X(avio_seek) X(avio_enum_protocols) X(av_probe_input_buffer2) \
    X(av_pkt_dump_log2) X(av_sdp_create) X(avformat_get_class) X(av_stream_new_side_data) \
    X(avformat_seek_file) X(av_read_pause) X(av_read_play) \
    X(av_guess_frame_rate) X(av_stream_get_side_data) \
    X(avformat_query_codec) X(av_demuxer_iterate)

#define TESSERA_AVFILTER_ENTRY_POINTS(X) \
    X(avfilter_version) X(avfilter_get_by_name) X(avfilter_graph_alloc) X(avfilter_graph_free) \
    X(avfilter_graph_create_filter) X(avfilter_graph_alloc_filter) X(avfilter_init_str) X(avfilter_link) \
    X(avfilter_graph_config) X(avfilter_graph_parse_ptr) X(avfilter_inout_alloc) X(avfilter_inout_free) \
    X(av_buffersrc_add_frame_flags) X(av_buffersink_get_frame) X(av_buffersink_get_w) X(av_buffersink_get_h) \
    X(av_buffersink_get_time_base) X(av_filter_iterate) X(avfilter_filter_pad_count) X(avfilter_pad_get_type)

#define TESSERA_AVDEVICE_ENTRY_POINTS(X) X(avdevice_version) X(avdevice_register_all)

// C run-time routines bound from the C library the media libraries run in, as (variable, symbol);
// none is needed today.
#define TESSERA_MYUTIL_ENTRY_POINTS(X)

#define TESSERA_SDL_ENTRY_POINTS(X) \
    X(SDL_Init) X(SDL_GetVersion) X(SDL_InitSubSystem) X(SDL_QuitSubSystem) X(SDL_Quit) X(SDL_GetError) \
    X(SDL_AddTimer) X(SDL_RemoveTimer) X(SDL_OpenAudioDevice) X(SDL_PauseAudioDevice) X(SDL_CloseAudioDevice) \
    X(SDL_MixAudioFormat) X(SDL_WaitEventTimeout) X(SDL_PushEvent) X(SDL_EventState) X(SDL_RegisterEvents) \
    X(SDL_CreateMutex) X(SDL_DestroyMutex) X(SDL_LockMutex) X(SDL_UnlockMutex) X(SDL_CreateCond) \
    X(SDL_DestroyCond) X(SDL_CondSignal) X(SDL_CondWait) X(SDL_CreateThread) X(SDL_WaitThread) X(SDL_Delay)

namespace ff {
#define TESSERA_DECLARE_ENTRY_POINT(name) extern decltype(&::name) name;
#define TESSERA_DECLARE_RENAMED_ENTRY_POINT(var, symbol) extern decltype(&::symbol) var;
TESSERA_AVUTIL_ENTRY_POINTS(TESSERA_DECLARE_ENTRY_POINT)
TESSERA_SWRESAMPLE_ENTRY_POINTS(TESSERA_DECLARE_ENTRY_POINT)
TESSERA_SWSCALE_ENTRY_POINTS(TESSERA_DECLARE_ENTRY_POINT)
TESSERA_POSTPROC_ENTRY_POINTS(TESSERA_DECLARE_ENTRY_POINT)
TESSERA_AVCODEC_ENTRY_POINTS(TESSERA_DECLARE_ENTRY_POINT)
TESSERA_AVFORMAT_ENTRY_POINTS(TESSERA_DECLARE_ENTRY_POINT)
TESSERA_AVFILTER_ENTRY_POINTS(TESSERA_DECLARE_ENTRY_POINT)
TESSERA_AVDEVICE_ENTRY_POINTS(TESSERA_DECLARE_ENTRY_POINT)
TESSERA_MYUTIL_ENTRY_POINTS(TESSERA_DECLARE_RENAMED_ENTRY_POINT)
TESSERA_SDL_ENTRY_POINTS(TESSERA_DECLARE_ENTRY_POINT)
#undef TESSERA_DECLARE_ENTRY_POINT
#undef TESSERA_DECLARE_RENAMED_ENTRY_POINT
}  // namespace ff

namespace tessera {
// One resolvable name: the exported symbol and the variable it fills.
struct TEntryPoint {
    const char* Symbol;
    void** Slot;
};
struct TEntryPointList {
    const TEntryPoint* Items;
    int Count;
};
enum class TLibraryKind : int;
// The entry points of one library, in resolution order.
TEntryPointList EntryPointsOf(TLibraryKind kind);
}  // namespace tessera
