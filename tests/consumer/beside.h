/* norvane and libdatrie in one program, each from its own file. */
#ifndef BESIDE_H
#define BESIDE_H

int norvane_half(const char *path, int create);
int datrie_half(const char *path, int create);

#endif
