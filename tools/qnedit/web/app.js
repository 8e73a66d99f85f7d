// Placeholder page: lists the project's files.
fetch('/api/project').then((r) => r.json()).then((project) => {
  const main = document.getElementById('editor');
  main.textContent = project.files.map((f) => `${f.id} ${f.name} (${f.role})`).join('\n');
});
