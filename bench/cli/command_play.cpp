// gauge-bench play: a gauge driven by a timeline, one picture per row, as frames, an animation
// and a video.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>

#include "bench/cli/command_line.h"
#include "bench/cli/commands.h"
#include "bench/cli/frame_pipeline.h"
#include "bench/cli/output_file.h"
#include "bench/cli/panel_options.h"
#include "bench/cli/progress_bar.h"
#include "bench/cli/video_output.h"
#include "bench/draw/cairo_handles.h"
#include "bench/draw/png_output.h"
#include "bench/sys/printable_text.h"
#include "bench/sys/usable_cores.h"
#include "bench/sys/word_list.h"
#include "bench/view/frame_source.h"
#include "bench/view/timeline.h"
#include "bench/view/token_table.h"

namespace bench::cli {

namespace {

// In an --animation or --video name, the place of each window's picture name.
constexpr std::string_view window_placeholder = "{window}";

struct PlayOptions {
  std::string module;
  PanelOptions panel;  // --panel PANEL.cfg instead of MODULE: the windows of a panel
  std::string timeline;
  std::string time_unit;
  GaugeOptions gauge;
  std::string ground;
  std::optional<std::string> output;
  std::optional<std::string> animation;
  std::optional<std::string> video;
  std::optional<int> fps;
  unsigned threads = 0;
  int png_level = png_default_level;
};

// Frame names sort in row order: the number's width is fixed by the row count, at least 5 digits.
std::string frame_name(size_t row, size_t rows) {
  const size_t width = std::max<size_t>(5, std::to_string(rows - 1).size());
  std::string number = std::to_string(row);
  return "frame_" + std::string(width - number.size(), '0') + number + ".png";
}

// How long each row lasts: until the next row's time; the last row as long as the one before it
// (a single row for one second).
double row_seconds(const Timeline& timeline, size_t r) {
  if (r + 1 < timeline.row_count()) return timeline.time(r + 1) - timeline.time(r);
  if (r > 0) return timeline.time(r) - timeline.time(r - 1);
  return 1.0;
}

// How long the animation holds each row.
std::vector<uint16_t> frame_delays(const Timeline& timeline) {
  std::vector<uint16_t> delays;
  for (size_t r = 0; r < timeline.row_count(); ++r) {
    const double seconds = row_seconds(timeline, r);
    const double ms = std::round(seconds * 1000);
    // The timeline's times, not the command line, are at fault here: a file's fault, exit 1.
    if (ms > 65535)
      throw BenchError("--animation: row " + std::to_string(r + 1) + " of the timeline would be held for " +
                       readable_number(seconds) + " s; an animated PNG holds a frame at most 65.535 s" +
                       (timeline.time_unit.empty() ? " (if the times are milliseconds, say so: --time-unit ms)" : ""));
    delays.push_back(static_cast<uint16_t>(ms));
  }
  return delays;
}

// How many video frames show each row: frame k, at k / fps seconds from the first row, shows
// the last row whose time has come. The video lasts until the last row's time has passed.
std::vector<uint32_t> video_repeats(const Timeline& timeline, int fps) {
  const size_t rows = timeline.row_count();
  const double start = timeline.time(0);
  const double length = timeline.time(rows - 1) - start + row_seconds(timeline, rows - 1);
  const double frames = std::max(1.0, std::round(length * fps));
  constexpr double max_frames = 10'000'000;  // 92 hours at 30 frames a second
  if (frames > max_frames)
    throw UsageError("--video: the timeline lasts " + std::to_string(length) + " s, " + std::to_string(frames) +
                     " frames at " + std::to_string(fps) + " a second; a video holds at most " +
                     std::to_string(static_cast<long>(max_frames)));
  const auto total = static_cast<uint64_t>(frames);
  std::vector<uint32_t> repeats(rows, 0);
  uint64_t k = 0;
  for (size_t r = 0; r < rows; ++r) {
    // A frame's time is compared a microsecond early, so that 1/30 steps land on their rows.
    const bool last = r + 1 == rows;
    while (k < total && (last || start + static_cast<double>(k) / fps < timeline.time(r + 1) - 1e-6)) {
      ++repeats[r];
      ++k;
    }
  }
  return repeats;
}

GaugeSettings row_settings(const GaugeSettings& base, const Timeline& timeline, size_t r) {
  GaugeSettings frame = base;
  for (size_t i = 0; i < timeline.columns.size(); ++i) {
    const TimelineColumn& c = timeline.columns[i];
    if (c.is_token) {
      frame.variables[c.token] = timeline.value(r, i);
    } else {
      frame.named.emplace_back(c.name, static_cast<int32_t>(timeline.value(r, i)));
    }
  }
  return frame;
}

// A variable or cell the timeline names takes its value from the timeline in every row: a --set or
// --named of it too would be ignored.
void refuse_overrides(const PlayOptions& o, const Timeline& timeline) {
  for (const TimelineColumn& c : timeline.columns) {
    const std::string column = "the timeline's column \"" + printable_text(c.header) + "\"";
    if (c.is_token) {
      for (const std::string& text : o.gauge.set)
        if (parse_token_setting(text).first == c.token)
          throw UsageError("--set " + printable_text(text) + ": " + column + " sets token " + std::to_string(c.token) +
                           " in every row; leave the --set out");
    } else {
      for (const std::string& text : o.gauge.named)
        if (parse_named_setting(text).first == c.name)
          throw UsageError("--named " + printable_text(text) + ": " + column +
                           " sets the cell in every row; leave the --named out");
    }
  }
}

// An output's name for one window: {window} replaced by the window's picture name.
std::string for_window(const std::string& path, const std::string& window) {
  std::string out = path;
  for (size_t at = out.find(window_placeholder); at != std::string::npos;
       at = out.find(window_placeholder, at + window.size()))
    out.replace(at, window_placeholder.size(), window);
  return out;
}

// What is written for one picture of the rows: one gauge's, or one window's of a panel.
struct PictureOutputs {
  std::string name;  // the window's picture name without ".png"; empty for one gauge
  std::unique_ptr<FrameDirectory> frames;
  size_t animation_index = 0, video_index = 0;
  std::unique_ptr<StreamedAnimation> animation;
  std::unique_ptr<StagedOutput> video_file;
  std::unique_ptr<VideoOutput> video;
  std::unique_ptr<FramePipeline> pipeline;
};

// The frames' folder of a panel of several windows, made for the run and taken away again if
// the run fails before anything is in it.
class MadeFolder {
 public:
  explicit MadeFolder(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode))
        throw UsageError("-o " + printable_text(path) + ": not a directory, where play writes a folder per window");
      return;
    }
    if (::mkdir(path.c_str(), 0777) != 0)
      throw BenchError("-o " + printable_text(path) + ": cannot make the folder: " + std::strerror(errno));
    made_ = path;
  }
  ~MadeFolder() {
    if (!made_.empty()) ::rmdir(made_.c_str());
  }
  void keep() { made_.clear(); }

 private:
  std::string made_;
};

int run_play(const PlayOptions& o) {
  const GaugeSettings settings = gauge_settings(o.gauge);
  if (!o.output && !o.animation && !o.video)
    throw UsageError(
        "play writes frames (-o DIR), an animation (--animation FILE.png) or a video (--video FILE.webm): "
        "name at least one");
  if (o.output && *o.output == "-")
    throw UsageError("-o -: play writes its frames into a directory, not to standard output");
  if (o.module.empty() == o.panel.config.empty())
    throw UsageError(o.module.empty() ? "MODULE or --panel PANEL.cfg is required: what to play"
                                      : "MODULE and --panel both given: play one gauge or one panel's window");
  if (o.fps && !o.video) throw UsageError("--fps goes with --video");
  if (!o.ground.empty() && !o.panel.config.empty())
    throw UsageError("--ground goes with one gauge: a panel's gauges lie over their windows' backgrounds");
  const Ground ground = o.ground.empty() ? Ground{} : parse_ground(o.ground);
  if (ground.transparent && o.video)
    throw UsageError("--ground none and --video both given: a video has no transparency; give --ground R,G,B");
  const VideoContainer container = o.video ? video_container("--video", *o.video) : VideoContainer::webm;
  if (o.video) ffmpeg_program();
  // A panel is checked first, as far as it can be without running a module: its files are inputs.
  std::optional<PanelPlan> plan;
  std::vector<std::string> inputs{o.module, o.timeline};
  std::vector<PictureOutputs> pictures(1);
  if (!o.panel.config.empty()) {
    plan.emplace(panel_plan(o.panel));
    inputs = plan->input_files();
    inputs.push_back(o.timeline);
    pictures.resize(plan->window_count());
    for (size_t w = 0; w < pictures.size(); ++w) {
      const std::string& picture = plan->picture_name(w);
      pictures[w].name = picture.substr(0, picture.size() - 4);
    }
  }
  const bool several = pictures.size() > 1;
  for (const auto& [option, path] : {std::pair{"--animation", &o.animation}, {"--video", &o.video}})
    if (several && *path && path->value().find(window_placeholder) == std::string::npos)
      throw UsageError(std::string(option) + " " + printable_text(path->value()) + ": " + o.panel.config + " has " +
                       std::to_string(pictures.size()) + " windows; put " + std::string(window_placeholder) +
                       " in the name for one file each (flight-" + std::string(window_placeholder) +
                       ".png), or --window N names the one to play");
  OutputFiles outputs(inputs);
  for (PictureOutputs& p : pictures) {
    if (o.animation) p.animation_index = outputs.add("--animation", for_window(*o.animation, p.name));
    if (o.video) p.video_index = outputs.add("--video", for_window(*o.video, p.name));
  }
  Timeline timeline = read_timeline(o.timeline, o.time_unit);
  if (!timeline.warning.empty()) print_note("play", timeline.warning);
  refuse_overrides(o, timeline);
  const size_t rows = timeline.row_count();
  std::vector<std::string> names;
  if (o.output)
    for (size_t r = 0; r < rows; ++r) names.push_back(frame_name(r, rows));
  std::optional<MadeFolder> folder;
  if (o.output && several) folder.emplace(*o.output);
  for (PictureOutputs& p : pictures)
    if (o.output) p.frames = outputs.frames("-o", several ? *o.output + "/" + p.name : *o.output, names);
  const std::vector<uint16_t> delays = o.animation ? frame_delays(timeline) : std::vector<uint16_t>{};
  const std::vector<uint32_t> repeats = o.video ? video_repeats(timeline, o.fps.value_or(30)) : std::vector<uint32_t>{};

  const std::unique_ptr<FrameSource> source =
      plan ? panel_frames(std::make_unique<Panel>(std::move(*plan))) : gauge_frames(o.module, ground);
  // A column no gauge reads: for one gauge a cell it does not register is the timeline's fault;
  // for a panel, whose windows may be played alone, any such column is one warning.
  const std::vector<std::string> cells = source->named_cells();
  const std::vector<int32_t> tokens = source->tokens_read();
  Timeline played = std::move(timeline);
  std::vector<std::string> unread;
  for (size_t i = played.columns.size(); i-- > 0;) {
    const TimelineColumn& c = played.columns[i];
    const bool read = c.is_token ? std::binary_search(tokens.begin(), tokens.end(), c.token)
                                 : std::find(cells.begin(), cells.end(), c.name) != cells.end();
    if (read) continue;
    if (!plan && !c.is_token)
      throw BenchError("timeline column \"" + printable_excerpt(c.name) +
                       "\": the gauge registers no named cell of that name");
    if (!plan) continue;
    unread.insert(unread.begin(), "\"" + printable_excerpt(c.header, 60) + "\"");
    played.drop_column(i);
  }

  // Every output is written under a temporary name and committed only once all are complete. The
  // source steps and draws each row; worker threads encode and write the frames meanwhile.
  ProgressBar progress("play", static_cast<int64_t>(rows));
  const unsigned threads = std::max(1u, encoder_threads(o.threads) / static_cast<unsigned>(pictures.size()));
  // A video's encoders share the cores the same way; its length is the frames the rows show for.
  const unsigned video_cores = std::max(1u, usable_cores() / static_cast<unsigned>(pictures.size()));
  uint64_t video_frames = 0;
  for (uint32_t r : repeats) video_frames += r;
  for (size_t w = 0; w < pictures.size(); ++w) {
    PictureOutputs& p = pictures[w];
    if (o.animation)
      p.animation = std::make_unique<StreamedAnimation>(outputs.stage(p.animation_index), static_cast<uint32_t>(rows));
    if (o.video) p.video_file = outputs.stage(p.video_index);
    FramePipeline::Stages stages;
    stages.encode_png = p.frames || p.animation;
    stages.png_level = o.png_level;
    if (p.frames || p.video_file)
      stages.each = [&p](FrameJob& job) {
        if (p.frames) p.frames->write(job.index, job.png);
        if (p.video_file) video_frame(job.rows(), job.video);
      };
    stages.in_order = [&p, &progress, &delays, &repeats, w](FrameJob& job) {
      if (p.animation) p.animation->writer.add(job.png, delays[job.index]);
      if (p.video) p.video->add(std::move(job.video), repeats[job.index]);
      if (w == 0) progress.advance();
    };
    p.pipeline = std::make_unique<FramePipeline>(threads, stages);
  }
  // The hosts compute row r + 1 while row r is drawn: its step is sent first, its reply taken
  // once row r's pictures are made (the reply rewrites what they are drawn from).
  source->apply(row_settings(settings, played, 0));
  for (size_t r = 0; r < rows; ++r) {
    if (r > 0) source->receive_apply();
    if (r + 1 < rows) source->send_apply(row_settings(settings, played, r + 1));
    for (size_t w = 0; w < pictures.size(); ++w) {
      PictureOutputs& p = pictures[w];
      const int width = source->width(w), height = source->height(w);
      if (p.video_file && !p.video)
        p.video = std::make_unique<VideoOutput>(p.video_file->temporary_path(), p.video_file->folder(), container,
                                                width, height, o.fps.value_or(30), video_frames, video_cores);
      // Each picture is drawn straight into its job's pixels, which the encoders then take.
      FrameJob job = p.pipeline->next_job(width, height);
      const SurfaceHandle target(cairo_image_surface_create_for_data(
          reinterpret_cast<unsigned char*>(job.pixels.data()), CAIRO_FORMAT_ARGB32, width, height, job.stride()));
      source->draw(w, settings.night, target.get());
      p.pipeline->submit(std::move(job));
    }
  }
  // The gauges end in their hosts while the last frames are encoded, and have ended before any
  // output is committed.
  source->begin_finish();
  for (PictureOutputs& p : pictures) p.pipeline->finish();
  source->await_finish();
  std::vector<StagedOutput*> files;
  std::vector<FrameDirectory*> frame_dirs;
  for (PictureOutputs& p : pictures) {
    if (p.animation) p.animation->writer.finish();
    if (p.video) p.video->finish();
    files.push_back(p.animation ? p.animation->file.get() : nullptr);
    files.push_back(p.video_file.get());
    frame_dirs.push_back(p.frames.get());
  }
  commit_outputs(files, frame_dirs);
  if (folder) folder->keep();

  std::string into;
  for (const std::optional<std::string>& given : {o.output, o.animation, o.video})
    if (given) into += (into.empty() ? "" : ", ") + printable_text(*given);
  const std::string frames_done = std::to_string(rows) + (rows == 1 ? " frame" : " frames");
  progress.finish(several ? frames_done + " of " + std::to_string(pictures.size()) + " windows" : frames_done, into);
  if (!unread.empty())
    print_note("play", std::string("warning: ") + (unread.size() == 1 ? "timeline column " : "timeline columns ") +
                           join_words(unread, 12) + ": no gauge of the panel reads " +
                           (unread.size() == 1 ? "it" : "them"));
  VariableValues set = settings.variables;
  for (const TimelineColumn& c : played.columns)
    if (c.is_token) set[c.token] = 0;
  warn_of_unread_tokens("play", set, tokens);
  return 0;
}

}  // namespace

CommandAction add_play_command(CLI::App& bench) {
  Command* command = add_command(bench, "play", "one picture per row of a timeline: frames, an animation, a video");
  command->footer(
      "Reads the timeline (a header row \"time,COLUMN,...\", where each column is a host variable's token\n"
      "number, its quantity (\"pitch\", \"fuel flow\") or a named cell's name, then one row per frame: its\n"
      "time, never less than the row before's, and its values; an empty field keeps the value of the row\n"
      "before) and draws one picture per row. Fields are separated by commas, semicolons or tabs, as the\n"
      "header has them; with semicolons or tabs a number may have a decimal comma. Times are in seconds\n"
      "unless the header says \"time_ms\" or \"time (min)\", or --time-unit does. --set and --named give\n"
      "the values of variables and cells the timeline does not name. -o writes the pictures into DIR,\n"
      "frame_00000.png and on (more digits for 100,000 rows or more); afterwards DIR holds exactly this\n"
      "run's frames: older frame_NNNNN.png files of an earlier run are removed, and other files are left\n"
      "alone. --animation writes the frames as one animated PNG that holds each frame until the next\n"
      "row's time. --video writes a WebM (VP9) or MP4 (H.264) video through the ffmpeg program, at a\n"
      "constant rate of --fps frames a second (default 30), each frame showing the row whose time has\n"
      "come; a video of more than a few seconds is encoded in segments on every core and joined. The\n"
      "outputs appear together or not at all. Frames are encoded on --threads threads\n"
      "(default: one per core the process may use: its CPU affinity, within a cgroup's CPU limit).\n"
      "\n"
      "--ground sets what a gauge's transparent pixels show, as for render.\n"
      "\n"
      "With --panel PANEL.cfg instead of MODULE, each picture is a window of the panel as gauge-bench\n"
      "panel draws it, every gauge at its place, all driven by the same rows: a token's column reaches\n"
      "every gauge that reads it, a named cell's every gauge that registers it, and a column no gauge\n"
      "of the panel reads is one warning. A panel of several windows plays each (or the one --window N\n"
      "names): -o DIR writes a folder per window, named as gauge-bench panel -o DIR names its\n"
      "pictures, and --animation and --video name one file per window by {window} in their names\n"
      "(flight-{window}.png).\n"
      "\n" +
      std::string(runs_module_code));
  auto o = std::make_shared<PlayOptions>();
  command->add_option("MODULE", o->module, "the gauge module to load")->type_name("");
  command->add_option("--panel", o->panel.config, "play a panel's window instead of one gauge")->type_name("PANEL.cfg");
  add_panel_options(*command, o->panel);
  command->add_option("--timeline", o->timeline, "the timeline to play, or - for standard input")
      ->required()
      ->type_name("FILE.csv");
  add_time_unit_option(*command, o->time_unit);
  add_gauge_options(*command, o->gauge);
  add_ground_option(*command, o->ground);
  command->add_option("-o,--output", o->output, "the directory to write the frames into")->type_name("DIR");
  command->add_option("--animation", o->animation, "also write the frames as one animated PNG")->type_name("FILE.png");
  command->add_option("--video", o->video, "also write the frames as a video (ffmpeg)")
      ->type_name("FILE.webm|FILE.mp4");
  command->add_option("--fps", o->fps, "the video's frames a second (default 30)")
      ->type_name("N")
      ->check(Range(1, 240));
  command->add_option("--threads", o->threads, "threads that encode the frames (default: one per usable core)")
      ->type_name("N")
      ->check(Range(1, 64));
  add_png_level_option(*command, o->png_level);
  return [o] { return run_play(*o); };
}

}  // namespace bench::cli
