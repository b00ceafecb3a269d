/*
 * Samples the process's threads from the entries of /proc/self/task, its in-use heap from
 * mallinfo2, and its resident memory from the VmRSS and VmHWM lines of /proc/self/status; a source
 * that cannot be opened leaves its fields at 0.
 */
#include "holdings.h"

#include <dirent.h>
#include <malloc.h>

#include <cstdio>

Holdings MeasureHoldings() {
  Holdings held;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(tasks)) held.threads += entry->d_name[0] != '.';
    closedir(tasks);
  }
  const struct mallinfo2 heap = mallinfo2();
  // uordblks counts arena bytes in use and hblkhd bytes in mmapped blocks; their sum over 1 << 20
  // gives MiB.
  held.heap_mb = double(heap.uordblks + heap.hblkhd) / (1 << 20);
  FILE* status = std::fopen("/proc/self/status", "r");
  char line[256];
  while (status && std::fgets(line, sizeof line, status)) {
    unsigned long kb = 0;
    if (std::sscanf(line, "VmRSS: %lu kB", &kb) == 1) held.rss_mb = kb / 1024.0;
    if (std::sscanf(line, "VmHWM: %lu kB", &kb) == 1) held.rss_peak_mb = kb / 1024.0;
  }
  if (status) std::fclose(status);
  return held;
}
