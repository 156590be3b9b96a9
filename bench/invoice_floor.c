/* The library floor of an invoice page: deflating the page's content stream
 * at the writer's zlib level (4; 6 was used before) and encoding its QR code, the two library calls any writer of
 * the same page with the same libraries pays, made as cheaply as C can make
 * them (one deflate stream reset for each page). Reads the content streams
 * (a 4-byte little-endian length, then the bytes) and the invoice numbers,
 * one a line, and prints the time per page of each call; a fourth argument
 * chooses the zlib level. Run by invoice_floor.py, which builds it:
 *   cc -O2 -o invoice_floor invoice_floor.c -lz -lqrencode */
#include <qrencode.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <zlib.h>

static double cpu(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

int main(int argc, char **argv) {
  if (argc != 4 && argc != 5) { fprintf(stderr, "usage: floor CONTENTS NUMBERS ROUNDS [LEVEL]\n"); return 2; }
  const int level = argc == 5 ? atoi(argv[4]) : 4;
  FILE *f = fopen(argv[1], "rb");
  if (!f) { perror(argv[1]); return 1; }
  fseek(f, 0, SEEK_END);
  long size = ftell(f);
  fseek(f, 0, SEEK_SET);
  unsigned char *all = malloc(size);
  if (fread(all, 1, size, f) != (size_t)size) return 1;
  fclose(f);
  char numbers[1000][64];
  int n = 0;
  FILE *g = fopen(argv[2], "r");
  if (!g) { perror(argv[2]); return 1; }
  while (n < 1000 && fgets(numbers[n], sizeof numbers[n], g)) {
    numbers[n][strcspn(numbers[n], "\n")] = 0;
    n++;
  }
  fclose(g);
  int rounds = atoi(argv[3]);
  unsigned char *out = malloc(1 << 20);
  double tz = 0, tq = 0;
  long pages = 0, in = 0, outb = 0;
  for (int r = 0; r < rounds; r++) {
    long pos = 0;
    int i = 0;
    while (pos + 4 <= size) {
      unsigned len = all[pos] | all[pos + 1] << 8 | all[pos + 2] << 16 | (unsigned)all[pos + 3] << 24;
      pos += 4;
      double t0 = cpu();
      /* One stream, reset for each page, as a careful writer keeps it. */
      static z_stream z;
      static int ready;
      if (ready ? deflateReset(&z) != Z_OK : deflateInit(&z, level) != Z_OK) return 1;
      ready = 1;
      z.next_in = all + pos;
      z.avail_in = len;
      z.next_out = out;
      z.avail_out = 1 << 20;
      if (deflate(&z, Z_FINISH) != Z_STREAM_END) return 1;
      uLongf o = z.total_out;
      double t1 = cpu();
      QRcode *q = QRcode_encodeString(numbers[i % n], 0, QR_ECLEVEL_M, QR_MODE_8, 1);
      double t2 = cpu();
      if (!q) return 1;
      QRcode_free(q);
      tz += t1 - t0;
      tq += t2 - t1;
      in += len;
      outb += o;
      pos += len;
      pages++;
      i++;
    }
  }
  printf("pages %ld, content %.0f -> %.0f bytes a page at level %d; deflate %.1f us, QR %.1f us, together %.1f us a page\n",
         pages, (double)in / pages, (double)outb / pages, level, tz / pages * 1e6, tq / pages * 1e6,
         (tz + tq) / pages * 1e6);
  return 0;
}
