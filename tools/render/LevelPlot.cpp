/*
 * Draws the meters' history as a PNG by running gnuplot as a child process and feeding it a script
 * on its standard input. plotScript first builds the whole text, with the points inline as a data
 * block, then the axis ranges and two stacked panels that share the time axis. drawLevelPlot then
 * spawns, writes, closes the pipe and waits, in that order. The meters should be finished
 * beforehand, or the last points are absent from the picture.
 */
#include "LevelPlot.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "RenderError.h"

// POSIX leaves this declaration to the program; passing it to the spawn call gives gnuplot the
// same environment.
extern char** environ;

namespace tolvanexa::render {

namespace {

[[noreturn]] void plotError(const std::string& what) {
    throw RenderError(kExitRenderFailed, "plot failed: " + what);
}

// Inside a single-quoted gnuplot string only the quote itself needs doubling.
std::string quoted(const std::string& text) {
    // For example, it's becomes 'it''s'.
    std::string result = "'";
    for (char c : text)
        result += c == '\'' ? std::string("''") : std::string(1, c);
    return result + "'";
}

std::string plotScript(const LevelMeters& meters, const std::string& title,
                       const std::string& pngPath) {
    std::ostringstream script;
    // gnuplot itself picks the terminal, as its builds differ in which they include. noenhanced
    // keeps underscores and carets in a title or file name literal instead of turning them into
    // subscripts and superscripts.
    script << "if (strstrt(GPVAL_TERMINALS, 'pngcairo') > 0) {\n"
              "  set terminal pngcairo size 1400,800 font 'Sans,11' noenhanced\n"
              "} else {\n"
              "  set terminal png size 1400,800 noenhanced\n"
              "}\n"
           << "set output " << quoted(pngPath) << "\n"
           << "$levels << EOD\n";
    const double step = meters.secondsPerPoint();
    char line[96];
    const auto& points = meters.points();
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Each point is placed at the middle of the time it covers, so with 10 ms points the first
        // lies at 0.005 s.
        std::snprintf(line, sizeof line, "%.4f %.2f %.2f %.2f\n", (double(i) + 0.5) * step,
                      levelDb(points[i].peakIn), levelDb(points[i].peakOut),
                      double(points[i].gainDb));
        script << line;
    }
    if (points.empty())
        script << "0 " << kLevelFloorDb << " " << kLevelFloorDb << " 0\n";  // an empty file
    // Ranges from the data, with room around it, so flat or empty data still gets axes.
    double lowestLevel = -20.0;
    // These starting values also set the smallest span: quiet or flat data still gets a level axis
    // from -20 to 6 dB and a gain axis from -10 to 2 dB.
    double highestLevel = 0.0;
    double lowestGain = -1.0;
    double highestGain = 1.0;
    for (const LevelPoint& point : points) {
        lowestLevel = std::min(lowestLevel, levelDb(std::min(point.peakIn, point.peakOut)));
        highestLevel = std::max(highestLevel, levelDb(std::max(point.peakIn, point.peakOut)));
        lowestGain = std::min(lowestGain, double(point.gainDb));
        highestGain = std::max(highestGain, double(point.gainDb));
    }
    // The top leaves room above full scale for peaks the effect lifted past it; the gain axis
    // reaches down to the deepest reduction, however far a closed gate takes it.
    char ranges[192];
    // Bottoms round down to a multiple of ten, so a lowest level of -43 gives -50, and the level
    // axis stops at -100. A highest level of 7.3 gives a top of 8 + 2 = 10, while anything up to 4
    // keeps the top at 6.
    std::snprintf(ranges, sizeof ranges,
                  "levelBottom = %g\nlevelTop = %g\ngainBottom = %g\ngainTop = %g\n",
                  std::max(-100.0, std::floor(lowestLevel / 10.0) * 10.0),
                  std::max(6.0, std::ceil(highestLevel) + 2.0),
                  std::floor(lowestGain / 10.0) * 10.0, std::ceil(highestGain) + 1.0);
    const double seconds = double(meters.frames()) / meters.sampleRate();
    char timeRange[64];
    // A file without frames gets one second, so that the axis has a width.
    std::snprintf(timeRange, sizeof timeRange, "set xrange [0:%g]\n",
                  seconds > 0.0 ? seconds : 1.0);
    // The EOD line closes the data block opened above, so data rows must all be written before it.
    // The bare set output at the end makes gnuplot close the picture file.
    script << "EOD\n"
              "set multiplot layout 2,1 title "
           << quoted(title)
           << "\n"
              "set grid\n"
              // Each panel's legend in the right margin, beside the traces, never over them.
              "set key at graph 1.01, graph 1 left top Left reverse\n"
              "set lmargin 10\n"
              "set rmargin 26\n"
           << timeRange << ranges
           << "set ylabel 'level (dBFS, peak per interval)'\n"
              "set yrange [levelBottom:levelTop]\n"
              "set format x ''\n"
              "set tmargin 3\n"
              "set bmargin 0.5\n"
              "plot $levels using 1:2 with lines lw 1.5 lc rgb '#7f9fbf' title 'input', \\\n"
              "     $levels using 1:3 with lines lw 1.5 lc rgb '#d9541e' title 'output', \\\n"
              "     0 with lines lw 1 lc rgb '#b22222' dt 2 title 'full scale (0 dBFS)'\n"
              "set format x '%g'\n"
              "set xlabel 'time (s)'\n"
              "set ylabel 'gain, output / input (dB)'\n"
              "set yrange [gainBottom:gainTop]\n"
              "set tmargin 0.5\n"
              "set bmargin 4\n"
              "plot $levels using 1:4 with lines lw 1.5 lc rgb '#2e8b57' title 'gain', \\\n"
              "     0 with lines lc rgb '#666666' dt 2 notitle\n"
              "unset multiplot\n"
              "set output\n";
    return script.str();
}

}  // namespace

bool gnuplotAvailable() {
    const char* path = std::getenv("PATH");
    // An unset PATH falls back to the usual system folders. Empty entries, which a shell would
    // take as the current folder, are skipped below.
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':'))
        if (!folder.empty() && access((folder + "/gnuplot").c_str(), X_OK) == 0)
            return true;
    return false;
}

void drawLevelPlot(const LevelMeters& meters, const std::string& title,
                   const std::string& pngPath) {
    const std::string script = plotScript(meters, title, pngPath);

    int pipeEnds[2];
    // Close-on-exec keeps the write end out of gnuplot, which would otherwise hold its own input
    // open and never see it end. The copy that dup2 makes on standard input does not inherit the
    // flag.
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        plotError(std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], STDIN_FILENO);
    char program[] = "gnuplot";
    char* arguments[] = {program, nullptr};
    pid_t child = 0;
    // posix_spawnp returns the error number instead of setting errno, which is why the message
    // below uses its result.
    const int spawned = posix_spawnp(&child, program, &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's read end closed, writing to a dead gnuplot fails instead of blocking on a
    // full pipe.
    close(pipeEnds[0]);
    if (spawned != 0) {
        close(pipeEnds[1]);
        plotError(std::string("cannot run gnuplot (install gnuplot-nox): ") +
                  std::strerror(spawned));
    }

    // SIGPIPE is ignored by the program, so a gnuplot that dies early shows up as EPIPE here
    // and as its exit status below.
    std::size_t written = 0;
    // A pipe may accept only part of the script, so each write resumes where the last one stopped.
    while (written < script.size()) {
        const ssize_t n = write(pipeEnds[1], script.data() + written, script.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        // Leaves the loop rather than throwing, so that the pipe is still closed and the child
        // still collected.
        if (n <= 0)
            break;
        written += std::size_t(n);
    }
    // This is gnuplot's end of input; waiting before closing would leave each process waiting for
    // the other.
    close(pipeEnds[1]);

    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The exit code means something only after a normal exit, so WIFEXITED is tested first; a
    // gnuplot killed by a signal fails there.
    if (written < script.size() || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        plotError("gnuplot did not finish the picture");
}

}  // namespace tolvanexa::render
