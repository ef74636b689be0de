/*
 * Holds the shared plain colours, constant-initialised so that static constructors elsewhere can
 * read them.
 */
#include "graphics/NamedColors.h"

constinit const NamedColors theNamedColors = {
    {0, 0, 0},   {255, 255, 255}, {127, 127, 127}, {255, 0, 0},   {0, 255, 0},
    {0, 0, 255}, {255, 255, 0},   {255, 0, 255},   {0, 255, 255},
};
