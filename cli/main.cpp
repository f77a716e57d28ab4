// kestrava-cli: the core driven from a terminal.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0) {
    std::printf("usage: kestrava-cli <command> [options]\n");
    return argc < 2 ? 2 : 0;
  }
  std::fprintf(stderr, "kestrava-cli: unknown command '%s'\n", argv[1]);
  return 2;
}
