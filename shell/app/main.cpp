/*
 * Hands the process to the start-up routine, which never returns.
 */
#include "app/run.h"

int main() { halvi::app::run(); }
