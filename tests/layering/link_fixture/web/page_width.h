/*
 * Holds the width that UpperFunction returns, fixed at compile time.
 */
#pragma once

constexpr int kPageWidth = 80;
