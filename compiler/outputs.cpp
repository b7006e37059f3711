#include "compiler/outputs.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "text/files.h"

namespace orven {
namespace {

struct NamedPath {
  std::string what;  // "the source file", "the datafile", ...
  std::string path;
  FileIdentity identity;
};

NamedPath named(std::string what, const std::string& path) { return {std::move(what), path, identify_file(path)}; }

bool is_output(const Settings& settings, const std::string* path) {
  return path == &settings.patternfile || path == &settings.templatefile || path == &settings.unsortedfile;
}

// Every file the compile reads or that the bot keeps, against the outputs.
bool check_outputs(const OutputsJob& job, std::string& reason) {
  const Settings& settings = *job.settings;
  std::vector<NamedPath> inputs, outputs;
  inputs.push_back(named("the settings file", job.settings_path));
  for (const NamedFile& file : named_files(settings))
    (is_output(settings, file.path) ? outputs : inputs).push_back(named("the " + std::string(file.key), *file.path));
  LineReader lines(job.source_list_file);
  std::string_view line;
  while (lines.next(line))
    if (auto path = source_path_of(line, job.keep_prefix, job.bot_folder))
      inputs.push_back(named("the source file", from_folder(job.base_folder, *path)));
  std::rewind(job.source_list_file);

  for (auto it = outputs.begin(); it != outputs.end(); ++it) {
    const NamedPath& out = *it;
    auto refuse = [&](const NamedPath& other) {
      reason =
          out.what + " \"" + out.path + "\" is also " + other.what + " \"" + other.path + "\"; nothing was written";
      return false;
    };
    for (const NamedPath& in : inputs)
      if (same_file(out.identity, in.identity)) return refuse(in);
    for (auto later = it + 1; later != outputs.end(); ++later)
      if (same_file(out.identity, later->identity)) return refuse(*later);
  }
  return true;
}

// A second name for the file at `path` (a hard link beside it), so that it
// can be put back; empty when there is no file or no link can be made.
std::string keep_aside(const std::string& path) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string aside = scratch_path_of(path, ".old-" + std::to_string(getpid()) + "-" + std::to_string(next_serial()));
    if (link(path.c_str(), aside.c_str()) == 0) return aside;
    if (errno != EEXIST) break;
  }
  return {};
}

// Flushes `f` to disk and closes it; false when anything of it was not written.
bool finish(File& f) {
  bool ok = std::fflush(f.get()) == 0 && std::ferror(f.get()) == 0 && fsync(fileno(f.get())) == 0;
  return f.reset() && ok;
}

}  // namespace

OutputsResult compile_outputs(const OutputsJob& job, BucketIndex& bucket_index, std::string& reason) {
  const Settings& settings = *job.settings;
  if (!check_outputs(job, reason)) return OutputsResult::output_names_input;

  if (settings.patternfile.empty()) return OutputsResult::cannot_create_patterns;
  if (settings.templatefile.empty()) return OutputsResult::cannot_create_templates;
  std::string pattern_temp, template_temp;
  // Declared before the files, so that each is closed before it is removed.
  RemovedUnlessKept pattern_scratch(pattern_temp), template_scratch(template_temp);
  File pattern_file = create_file_beside(settings.patternfile, pattern_temp);
  if (!pattern_file) {
    reason = std::strerror(errno);
    return OutputsResult::cannot_create_patterns;
  }
  File template_file = create_file_beside(settings.templatefile, template_temp);
  if (!template_file) {
    reason = std::strerror(errno);
    pattern_file.reset();
    std::remove(pattern_temp.c_str());
    return OutputsResult::cannot_create_templates;
  }

  CompileJob compile;
  compile.source_list_file = job.source_list_file;
  compile.pattern_file = pattern_file.get();
  compile.template_file = template_file.get();
  compile.unsorted_file_path = settings.unsortedfile;
  compile.keep_prefix = job.keep_prefix;
  compile.bot_folder = job.bot_folder;
  compile.base_folder = job.base_folder;
  compile.source_stamps = job.source_stamps;
  compile.listener = job.listener;
  compile.console = job.console;
  compile.diagnostics = job.diagnostics;
  BucketIndex index = bucket_index;
  bool ok = compile_all(compile, index);
  errno = 0;
  bool written = finish(pattern_file);
  written = finish(template_file) && written;
  if (ok && !written) {
    send(job.diagnostics, std::string("orven: cannot write the compiled files: ") +
                              (errno ? std::strerror(errno) : "input/output error") + "\n");
    ok = false;
  }
  // Two renames, the template file first. Should the second fail, the
  // template file goes back to what it was, so that the two files on disk
  // always belong together.
  const bool had_templates = ok && identify_file(settings.templatefile).exists;
  std::string old_templates = had_templates ? keep_aside(settings.templatefile) : std::string();
  if (ok && std::rename(template_temp.c_str(), settings.templatefile.c_str()) != 0) {
    send(job.diagnostics, "orven: cannot put the template file \"" + settings.templatefile +
                              "\" in place: " + std::strerror(errno) + "\n");
    ok = false;
  } else if (ok && std::rename(pattern_temp.c_str(), settings.patternfile.c_str()) != 0) {
    send(job.diagnostics, "orven: cannot put the pattern file \"" + settings.patternfile +
                              "\" in place: " + std::strerror(errno) + "\n");
    if (!had_templates)
      std::remove(settings.templatefile.c_str());
    else if (!old_templates.empty() && std::rename(old_templates.c_str(), settings.templatefile.c_str()) == 0)
      old_templates.clear();
    ok = false;
  }
  if (!old_templates.empty()) std::remove(old_templates.c_str());
  if (!ok) {
    std::remove(pattern_temp.c_str());
    std::remove(template_temp.c_str());
    return OutputsResult::failed;
  }
  pattern_scratch.keep();
  template_scratch.keep();
  bucket_index = index;
  return OutputsResult::compiled;
}

}  // namespace orven
