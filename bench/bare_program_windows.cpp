// The start-up baseline: a Windows program of the same build and resources as the product that
// ends as soon as it runs. What the product spends beyond it is its own.

int main() {
  return 0;
}
